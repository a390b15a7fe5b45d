// Shared by the geometry tests: element-wise float comparison and the
// standard output of a function that ends the program.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace geometry_test {

inline void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected,
                       float tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t k = 0; k < actual.size(); ++k)
    EXPECT_NEAR(actual[k], expected[k], tolerance) << "component " << k;
}

// Runs fn in a death test, expects exit status code and returns what fn
// wrote to standard output before the program ended (death tests only see
// standard error, so the child's output goes to a file).
template <typename Fn>
std::string ExitOutput(Fn fn, int code) {
  quorel_test::TempDir dir;
  const std::string path = dir.File("stdout.txt");
  EXPECT_EXIT(
      {
        if (std::freopen(path.c_str(), "w", stdout) == nullptr) std::_Exit(99);
        fn();
      },
      ::testing::ExitedWithCode(code), "");
  return quorel_test::ReadFile(path);
}

}  // namespace geometry_test
