#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorel {
namespace {

TEST(RunParts, EveryPartRunsOnceAndTheFirstFailureComesBackAfterAll) {
  for (const std::size_t n : {0, 1, 2, 7}) {
    std::vector<std::atomic<int>> runs(n);
    RunParts(n, [&](std::size_t k) { ++runs[k]; });
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(runs[k].load(), 1) << n << " parts, part " << k;
  }
  // Parts on other threads that throw neither end the process nor stop the
  // rest; the lowest-numbered failure is the one rethrown.
  std::vector<std::atomic<int>> runs(7);
  try {
    RunParts(7, [&](std::size_t k) {
      ++runs[k];
      if (k == 5 || k == 3) throw std::runtime_error("part " + std::to_string(k));
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "part 3");
  }
  for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(runs[k].load(), 1) << k;
}

}  // namespace
}  // namespace quorel
