// The summary's histograms: fine bins that widen as larger values come,
// re-binned exactly for drawing, and the drawn bars' counts.
#include "report/histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "report/chart.h"

namespace {

using quorel::report::Histogram;
using quorel::report::HistogramSvg;
using Counts = std::vector<std::uint64_t>;

TEST(Histogram, ValuesLandInTheirBinsAtTheEdges) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    std::vector<double> values;
    int mantissa, exponent;
    std::size_t bins;
    Counts want;
  } cases[] = {
      // [0, 0.1), [0.1, 0.2), ...: a decimal edge opens its bin.
      {"decimal edges", {0, 0.1, 0.2, 0.29999, 0.3, 0.35, 0.4}, 1, -1, 5, {1, 1, 2, 2, 1}},
      {"below 0 counts as 0", {-3, -0.0, 0.05}, 1, -1, 2, {3, 0}},
      {"not finite is not counted", {nan, inf, -inf, 0.15}, 1, -1, 2, {0, 1}},
      {"the last bin takes what lies beyond", {0.5, 7, 90}, 2, 0, 2, {1, 2}},
      {"bins of 5", {4.999, 5, 9.999, 10, 24.5}, 5, 0, 5, {1, 2, 1, 0, 1}},
      // Widened twice by 1234.5 (fine bins of 0.1, then 1, then 10).
      {"widened",
       {0.05, 0.5, 1234.5, 9.99, 10},
       1,
       1,
       124,
       [] {
         Counts c(124, 0);
         c[0] = 3, c[1] = 1, c[123] = 1;
         return c;
       }()},
      // A bin narrower than the fine ones is taken as theirs (10^1 here).
      {"narrower than known", {5, 15, 2000}, 1, -2, 3, {1, 1, 1}},
      {"largest double",
       {std::numeric_limits<double>::max(), 1e307},
       1,
       307,
       18,
       [] {
         Counts c(18, 0);
         c[1] = 1, c[17] = 1;
         return c;
       }()},
  };
  for (const auto& c : cases) {
    Histogram h;
    for (const double v : c.values) h.add(v);
    EXPECT_EQ(h.Rebinned(c.mantissa, c.exponent, c.bins), c.want) << c.what;
    std::uint64_t finite = 0;
    for (const double v : c.values) finite += std::isfinite(v) ? 1 : 0;
    EXPECT_EQ(h.count(), finite) << c.what;
  }
}

// Decimals of three places in any order and at any spread: every bin a
// chart may draw holds exactly the values whole-number arithmetic puts
// there, and the counts add up.
TEST(Histogram, RebinnedCountsAreExactWhateverTheOrder) {
  std::mt19937_64 random(7);
  for (const std::int64_t spread : {1000, 100000, 100000000}) {
    std::vector<std::int64_t> thousandths(20000);
    for (std::int64_t& k : thousandths) k = static_cast<std::int64_t>(random() % spread);
    thousandths.push_back(spread);  // the largest on an edge
    for (const bool ascending : {false, true}) {
      if (ascending) std::sort(thousandths.begin(), thousandths.end());
      Histogram h;
      for (const std::int64_t k : thousandths) h.add(static_cast<double>(k) / 1000);
      ASSERT_EQ(h.count(), thousandths.size());
      EXPECT_EQ(h.max(), static_cast<double>(spread) / 1000);
      for (int e = h.exponent(); e <= h.exponent() + 3; ++e)
        for (const int m : {1, 2, 5}) {
          std::int64_t width = m;  // in thousandths
          for (int p = -3; p < e; ++p) width *= 10;
          const auto bins = static_cast<std::size_t>(spread / width + 1);
          Counts want(bins, 0);
          for (const std::int64_t k : thousandths) ++want[static_cast<std::size_t>(k / width)];
          EXPECT_EQ(h.Rebinned(m, e, bins), want)
              << "spread " << spread << ", bins of " << m << "e" << e << (ascending ? ", ascending" : "");
          EXPECT_EQ(Histogram::BinOf(h.max(), m, e) + 1, bins);
        }
    }
  }
}

// The bars' counts from their titles ("0.1–0.2 Å: 3").
std::uint64_t DrawnTotal(const std::string& svg) {
  std::uint64_t total = 0;
  for (std::size_t at = 0; (at = svg.find("<rect x=", at)) != std::string::npos; ++at) {
    const std::size_t colon = svg.find(": ", svg.find("<title>", at));
    total += std::stoull(svg.substr(colon + 2));
  }
  return total;
}

TEST(Histogram, TheDrawnBarsHoldEveryValue) {
  const double largest = std::numeric_limits<double>::max();
  const std::vector<std::vector<double>> sets = {
      {0.3, 0.3, 0.25, 0.1}, {0, 0, 0},        {1e-9, 2e-9},    {0.001, 40, 12.5, 0.3},
      {largest, 1e300, 0.5}, {5e-320, 1e-300}, {-1, 0.2, 1e-4},
  };
  for (const std::vector<double>& values : sets) {
    const std::string svg = HistogramSvg(values, 2.0);
    EXPECT_EQ(DrawnTotal(svg), values.size()) << svg;
  }
}

}  // namespace
