// Counts of a figure's values for the summary's histograms, in fine bins
// decided without seeing the values, so that the memory held is the same
// for ten rows or ten million.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorel::report {

// Values counted in bins of width 10^exponent() from 0, at most kFineBins
// of them: a value past the last bin makes every bin ten times as wide
// (ten neighbours merged), so the width follows the largest value. Any
// bin of 1, 2 or 5 times 10^e with e >= exponent() is made of whole fine
// bins, and its counts are exact. A value's fine bin is found by scaling
// it with an exact power of ten, so a decimal edge (0.3 in bins of 0.1)
// opens its bin rather than closing the one below.
class Histogram {
 public:
  static constexpr std::size_t kFineBins = 1000;
  // The narrowest fine bins: finer than any step the charts draw.
  static constexpr int kFinestExponent = -5;

  // Non-finite values are not counted; a value below 0 counts as 0.
  void add(double value);
  // Values counted.
  std::uint64_t count() const { return count_; }
  // The largest value counted (0 below 0), 0 when none was.
  double max() const { return max_; }
  int exponent() const { return exponent_; }

  // The counts in `bins` bins (at least 1) of width mantissa x
  // 10^exponent from 0, the last one taking whatever lies beyond it. An
  // exponent below exponent() is taken as exponent(): a narrower bin is
  // not known.
  std::vector<std::uint64_t> Rebinned(int mantissa, int exponent, std::size_t bins) const;

  // v / 10^exponent, scaled by an exact power of ten where there is one.
  static double Scaled(double v, int exponent);
  // The bin of v (below 0: the first) in bins of width mantissa x
  // 10^exponent from 0, found as add() finds a fine bin.
  static std::size_t BinOf(double v, int mantissa, int exponent);

 private:
  void Widen();

  std::vector<std::uint64_t> fine_;  // made at the first value
  std::uint64_t count_ = 0;
  double max_ = 0;
  int exponent_ = kFinestExponent;
};

}  // namespace quorel::report
