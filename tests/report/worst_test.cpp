// The bounded lists of worst entries against a full sort.
#include "report/worst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

using quorel::report::Kept;
using quorel::report::WorstKept;

// The answer of admits() is checked at each offer, the final lists against a stable sort of all
// keys cut to the limit.
TEST(WorstKept, KeepsWhatAFullSortPutsFirst) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> streams = {
      {},
      {1, 2, 3, 4, 5, 6},
      {6, 5, 4, 3, 2, 1},
      {2, 2, 2, 2, 2},           // ties only: the earliest rank first
      {1, 3, 3, 2, 3, 1, 3, 0},  // ties across the cut
      {-inf, 0.5, -inf, 0.5, 7, -inf},
      {0, -0.0, 0, 1e-300, -1e-300},
  };
  for (const std::vector<double>& keys : streams)
    for (const std::size_t limit : {0, 1, 3, 5, 100}) {
      WorstKept worst(limit);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        // Asked before offer(), since the offer changes what is kept. The index just offered is
        // the largest so far, so if it was kept it stands last in in_order(). With limit 0 nothing
        // is kept and the answer must be false.
        const bool admitted = worst.admits(keys[i]);
        worst.offer({keys[i], i, std::to_string(i)});
        const std::vector<const Kept*> kept = worst.in_order();
        EXPECT_EQ(admitted, !kept.empty() && kept.back()->index == i);
      }
      std::vector<std::size_t> order(keys.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      // Stability leaves equal keys in order of arrival. For {1, 3, 3, 2, 3, 1, 3, 0} and limit 3
      // the ranking is 1, 2, 4; the fourth 3, at index 6, falls past the cut.
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });
      order.resize(std::min(order.size(), limit));
      std::vector<std::size_t> ranked, in_order;
      for (const Kept* k : worst.ranked()) ranked.push_back(k->index);
      for (const Kept* k : worst.in_order()) in_order.push_back(k->index);
      EXPECT_EQ(ranked, order) << "limit " << limit << ", " << keys.size() << " keys";
      // The same entries by index are what in_order() must give: with limit 5, the ranking 1, 2,
      // 4, 6, 3 of that stream becomes 1, 2, 3, 4, 6.
      std::sort(order.begin(), order.end());
      EXPECT_EQ(in_order, order);
      for (const Kept* k : worst.ranked()) EXPECT_EQ(k->text, std::to_string(k->index));
    }
}

}  // namespace
