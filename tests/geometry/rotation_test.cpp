/*
 * Checks rotation matrices, the rotation of single points and the rotation of coordinate sets.
 * RotationMatrixB is compared with an independent formula first; the CoordinateRotation and
 * GroupRotation tests then use small cases that can be worked by hand, about an axis through the
 * origin or a line through two points. Positive angles turn clockwise when seen from the tip of
 * the axis. The failure tests compare the exact printed text and require the output or the whole
 * set to be unchanged.
 */
#include "geometry/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "geometry_test_util.h"
#include "support/test_support.h"

using geometry_test::ExpectNear;
using quorel_test::CaptureOutput;

namespace {

// Absolute tolerance per component, enough for float rounding at the small coordinates used here.
constexpr float kTol = 1e-5f;
// Expected both for an axis of almost no length and for a line whose two ends coincide, since the
// difference of the ends is then a zero axis.
const char* const kShortAxis = "Error in norm()! length~=0!\nError 2 in RotationMatrixB()\n";

TEST(RotationMatrixB, IsTheTransposeOfTheRightHandedRotation) {
  // Independent reference: Rodrigues' formula in double precision, turning
  // by -angle, which is what R * p does.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> uni(-3.0, 3.0);
  for (int trial = 0; trial < 50; ++trial) {
    const double ax[3] = {uni(rng), uni(rng), uni(rng)};
    const double angle = uni(rng);
    const double len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
    // Skips directions that are poorly defined. The limit lies well above the length 0.009 that
    // RotationMatrixB refuses below.
    if (len < 0.1) continue;
    const double k[3] = {ax[0] / len, ax[1] / len, ax[2] / len};
    const double p[3] = {uni(rng), uni(rng), uni(rng)};

    Matrix R;
    ASSERT_TRUE(RotationMatrixB({float(ax[0]), float(ax[1]), float(ax[2])}, float(angle), R));
    // The matrix is 4 by 4, with the rotation in the upper left 3 by 3 block and the last row and
    // column those of the identity.
    ASSERT_EQ(R.size(), 4u);
    EXPECT_EQ(R[3], (std::vector<float>{0, 0, 0, 1}));

    // The cosine is the same for either sign, but the sine changes sign, and that is what
    // separates the rotation from its transpose.
    const double c = std::cos(-angle), s = std::sin(-angle);
    const double kp = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
    const double kxp[3] = {k[1] * p[2] - k[2] * p[1], k[2] * p[0] - k[0] * p[2], k[0] * p[1] - k[1] * p[0]};
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(R[i].size(), 4u);
      EXPECT_EQ(R[i][3], 0.0f);
      // Rodrigues' formula by component: p cos + (k x p) sin + k (k . p)(1 - cos), with k the unit
      // axis.
      const double expected = p[i] * c + kxp[i] * s + k[i] * kp * (1 - c);
      const double actual = R[i][0] * p[0] + R[i][1] * p[1] + R[i][2] * p[2];
      EXPECT_NEAR(actual, expected, 1e-5) << "trial " << trial << " row " << i;
    }
  }
}

TEST(RotationMatrixB, RefusesBadAxesAndLeavesRUnchanged) {
  struct Case {
    std::vector<float> axis;
    const char* text;
  };
  // An axis must have exactly three components, and a length of 0.009 is already too short. The
  // two kinds of failure print different texts.
  const Case cases[] = {
      {{0, 1}, "Error 1 in RotationMatrixB()\n"},
      {{0, 0, 1, 0}, "Error 1 in RotationMatrixB()\n"},
      {{0, 0, 0.009f}, kShortAxis},
      {{0, 0, 0}, kShortAxis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis.size());
    // A one-element matrix that no successful call would return, so a write before the refusal
    // would show.
    Matrix R = {{42}};
    bool ok = true;
    EXPECT_EQ(CaptureOutput([&] { ok = RotationMatrixB(c.axis, 1.0f, R); }), c.text);
    EXPECT_FALSE(ok);
    EXPECT_EQ(R, (Matrix{{42}}));
  }
}

TEST(CoordinateRotation, PositiveDegreesTurnClockwiseSeenFromTheAxisTip) {
  struct Case {
    std::vector<float> point, axis;
    float degrees;
    std::vector<float> expected;
  };
  // For example, x turned by 90 degrees about z lands on -y, and by -90 degrees on +y. Axes of
  // length 5 and 0.2 give the same result as a unit axis.
  const Case cases[] = {
      {{1, 0, 0}, {0, 0, 1}, 90, {0, -1, 0}},
      {{1, 0, 0}, {0, 0, 1}, -90, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, 90, {0, 0, -1}},
      {{1, 0, 0}, {0, 0, 5}, 90, {0, -1, 0}},  // axis length does not matter
      {{1, 0, 0}, {0, 0, 0.2f}, 90, {0, -1, 0}},
      {{1, 2, 3}, {1, 1, 1}, 0, {1, 2, 3}},    // angle 0
      {{2, 2, 2}, {1, 1, 1}, 73, {2, 2, 2}},   // point on the axis
      {{1, 0, 0}, {1, 1, 1}, 120, {0, 0, 1}},  // cycles x -> z -> y
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " degrees");
    std::vector<float> out;
    ASSERT_TRUE(CoordinateRotation(c.point, c.axis, c.degrees, out));
    ExpectNear(out, c.expected, kTol);
  }
}

TEST(CoordinateRotation, AboutTheLineThroughTwoPoints) {
  const std::vector<float> a = {1, 1, 0}, b = {1, 1, 1};
  std::vector<float> out;
  ASSERT_TRUE(CoordinateRotation({2, 1, 0}, a, b, 90, out));
  // Relative to the line at x = 1, y = 1 the point lies at (1, 0). A clockwise quarter turn gives
  // (0, -1), and adding the line's position back gives (1, 0, 0).
  ExpectNear(out, {1, 0, 0}, kTol);
  // z = 7 lies beyond b, so the two points define an endless line and not just a segment.
  ASSERT_TRUE(CoordinateRotation({1, 1, 7}, a, b, 33, out));  // on the line
  ExpectNear(out, {1, 1, 7}, kTol);
  // Reversing the line reverses the sense.
  ASSERT_TRUE(CoordinateRotation({2, 1, 0}, b, a, 90, out));
  // With the axis pointing down, the offset (1, 0) goes to (0, 1) instead, which is (1, 2, 0).
  ExpectNear(out, {1, 2, 0}, kTol);
}

TEST(CoordinateRotation, FailuresLeaveOutUnchanged) {
  const std::vector<float> p = {1, 0, 0}, a = {0, 0, 0}, b = {0, 0, 1};
  struct Case {
    const char* what;
    // Wraps the call so that one table can hold both the form with an axis and the form with two
    // line ends.
    std::function<bool(std::vector<float>&)> call;
    const char* text;
  };
  // A point or line end of the wrong size is reported by CoordinateRotation, while a wrongly sized
  // axis is reported by RotationMatrixB. The text therefore also shows which check refused the
  // call.
  const Case cases[] = {
      {"short point",
       [&](auto& o) {
         return CoordinateRotation({1, 0}, b, 90, o);
       },
       "Error in CoordinateRotation()\n"},
      {"long axis",
       [&](auto& o) {
         return CoordinateRotation(p, {0, 0, 1, 0}, 90, o);
       },
       "Error 1 in RotationMatrixB()\n"},
      {"short line end",
       [&](auto& o) {
         return CoordinateRotation(p, a, {0, 1}, 90, o);
       },
       "Error in CoordinateRotation()\n"},
      {"long point",
       [&](auto& o) {
         return CoordinateRotation({1, 0, 0, 1}, a, b, 90, o);
       },
       "Error in CoordinateRotation()\n"},
      {"a equals b", [&](auto& o) { return CoordinateRotation(p, b, b, 90, o); }, kShortAxis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> out = {5, 5};
    bool ok = true;
    EXPECT_EQ(CaptureOutput([&] { ok = c.call(out); }), c.text);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, (std::vector<float>{5, 5}));
  }
}

TEST(GroupRotation, TurnsEveryEntryAboutTheLine) {
  // The last entry has a fourth component, which is accepted; only entries with fewer than three
  // are refused further down.
  CoordSet coords = {{2, 1, 0}, {1, 1, 5}, {2, 1, 3, 99}};
  ASSERT_TRUE(GroupRotation({1, 1, 0}, {1, 1, 1}, 90, coords));
  ASSERT_EQ(coords.size(), 3u);
  ExpectNear(coords[0], {1, 0, 0}, kTol);
  ExpectNear(coords[1], {1, 1, 5}, kTol);  // on the line: stays
  ExpectNear(coords[2], {1, 0, 3}, kTol);  // fourth component dropped

  CoordSet empty;
  // A set with no entries counts as success, not as bad input.
  EXPECT_TRUE(GroupRotation({1, 1, 0}, {1, 1, 1}, 90, empty));
}

TEST(GroupRotation, SelectedEntriesInListOrder) {
  const std::vector<float> a = {1, 1, 0}, b = {1, 1, 1};
  CoordSet coords = {{2, 1, 0}, {2, 1, 0}, {2, 1, 0}};
  // Entry 2 is listed twice and turns by 180 degrees; entry 1 stays.
  ASSERT_TRUE(GroupRotation(a, b, 90, coords, {0, 2, 2}));
  ExpectNear(coords[0], {1, 0, 0}, kTol);
  // An entry that is not listed must keep its exact values, hence no tolerance.
  EXPECT_EQ(coords[1], (Coord{2, 1, 0}));
  // The offset from the line goes from (1, 0) to (0, -1) and then to (-1, 0), so the entry ends at
  // (0, 1, 0).
  ExpectNear(coords[2], {0, 1, 0}, kTol);

  const CoordSet before = coords;
  // An empty list moves nothing, whereas the call without a list turns the whole set.
  EXPECT_TRUE(GroupRotation(a, b, 90, coords, {}));
  EXPECT_EQ(coords, before);
}

TEST(GroupRotation, RefusesBadInputBeforeMovingAnything) {
  const std::vector<float> a = {1, 1, 0}, b = {1, 1, 1};
  // Entry 2 has only two components. It does not matter to a call that leaves it out of the list,
  // but it makes a call refuse when it is listed or when the whole set is to turn.
  const CoordSet start = {{2, 1, 0}, {3, 1, 0}, {4, 1}};
  struct Case {
    const char* what;
    std::function<bool(CoordSet&)> call;
    const char* text;
  };
  const char* const kGroup = "Error in GroupRotation()\n";
  const Case cases[] = {
      {"short a",
       [&](CoordSet& c) {
         return GroupRotation({1, 1}, b, 90, c, {0});
       },
       kGroup},
      {"long b",
       [&](CoordSet& c) {
         return GroupRotation(a, {1, 1, 1, 1}, 90, c);
       },
       kGroup},
      {"a equals b", [&](CoordSet& c) { return GroupRotation(a, a, 90, c, {0}); }, kShortAxis},
      {"index past the end",
       [&](CoordSet& c) {
         // Three entries make 2 the last valid index. Entry 0 comes first in the list and is
         // valid, so it would already have moved if the indices were checked one by one during the
         // rotation.
         return GroupRotation(a, b, 90, c, {0, 3});
       },
       kGroup},
      {"negative index",
       [&](CoordSet& c) {
         return GroupRotation(a, b, 90, c, {1, -1});
       },
       kGroup},
      {"selected short entry",
       [&](CoordSet& c) {
         return GroupRotation(a, b, 90, c, {0, 2});
       },
       kGroup},
      {"short entry in the set", [&](CoordSet& c) { return GroupRotation(a, b, 90, c); }, kGroup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CoordSet coords = start;
    bool ok = true;
    EXPECT_EQ(CaptureOutput([&] { ok = c.call(coords); }), c.text);
    EXPECT_FALSE(ok);
    // Compares the whole set, so a rotation stopped halfway would show up in the entries listed
    // before the bad one.
    EXPECT_EQ(coords, start);
  }
}

}  // namespace
