#include "report/histogram.h"

#include <algorithm>
#include <cmath>

namespace quorel::report {

namespace {

// 10^n, exact up to 10^22.
double PowerOfTen(int n) {
  double p = 1;
  if (n >= 0 && n <= 22) {
    for (int k = 0; k < n; ++k) p *= 10;
    return p;
  }
  return std::pow(10.0, n);
}

}  // namespace

double Histogram::Scaled(double v, int exponent) {
  return exponent < 0 ? v * PowerOfTen(-exponent) : v / PowerOfTen(exponent);
}

std::size_t Histogram::BinOf(double v, int mantissa, int exponent) {
  const double at = std::floor(Scaled(std::max(v, 0.0), exponent) / mantissa);
  // Far past any bin a chart draws; the cast of a larger value is undefined.
  constexpr double kMost = 0x1p62;
  return static_cast<std::size_t>(std::min(at, kMost));
}

void Histogram::Widen() {
  // In place: bin j gathers bins 10j to 10j + 9, all at or past j.
  for (std::size_t j = 0; j < kFineBins / 10; ++j) {
    std::uint64_t sum = 0;
    for (std::size_t k = 10 * j; k < 10 * j + 10; ++k) sum += fine_[k];
    fine_[j] = sum;
  }
  std::fill(fine_.begin() + kFineBins / 10, fine_.end(), 0);
  ++exponent_;
}

void Histogram::add(double value) {
  if (!std::isfinite(value)) return;
  const double v = std::max(value, 0.0);
  if (fine_.empty()) fine_.assign(kFineBins, 0);
  ++count_;
  max_ = std::max(max_, v);
  double at;
  while ((at = std::floor(Scaled(v, exponent_))) >= static_cast<double>(kFineBins)) Widen();
  ++fine_[static_cast<std::size_t>(at)];
}

std::vector<std::uint64_t> Histogram::Rebinned(int mantissa, int exponent, std::size_t bins) const {
  std::vector<std::uint64_t> out(std::max<std::size_t>(bins, 1), 0);
  // Fine bins to a bin: mantissa x 10^(exponent - exponent()), saturated
  // where it passes every fine bin (all then fall in the first).
  std::uint64_t per = static_cast<std::uint64_t>(std::max(mantissa, 1));
  for (int e = exponent_; e < exponent && per <= kFineBins; ++e) per *= 10;
  for (std::size_t f = 0; f < fine_.size(); ++f)
    if (fine_[f] != 0) out[std::min<std::size_t>(out.size() - 1, f / per)] += fine_[f];
  return out;
}

}  // namespace quorel::report
