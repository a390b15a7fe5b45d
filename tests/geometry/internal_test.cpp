/*
 * Checks the conversion between a fourth atom's Cartesian position and its internal coordinates:
 * bond length, bond angle and dihedral, with the angles in degrees. Fixed points with hand-worked
 * results pin down the geometry and the sign of the dihedral, then random frames are sent through
 * internal2cartesian and back through cartesian2internal. The refusal cases also check the printed
 * text and that the output vector keeps its old contents.
 */
#include "geometry/internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/vecmat.h"
#include "geometry_test_util.h"
#include "support/test_support.h"

using geometry_test::ExitOutput;
using geometry_test::ExpectNear;
using quorel_test::CaptureOutput;

namespace {

// The bond p2 to p3 runs along y and p1 lies on the x side, so a fourth atom at dihedral 0 leans
// towards +x and one at -90 towards +z.
const std::vector<float> p1 = {1, 0, 0}, p2 = {0, 0, 0}, p3 = {0, 1, 0};

TEST(Internal2Cartesian, PlacesTheFourthAtom) {
  struct Case {
    std::vector<float> internal, expected;
  };
  // Internal values are distance from p3, angle at p3 and dihedral. For 1.5 at 120 degrees the new
  // bond bends 60 degrees away from the y axis, giving x = 1.5 sin 60 = 1.299 and y = 1 + 1.5 cos
  // 60 = 1.75.
  const Case cases[] = {
      {{1, 90, 0}, {1, 1, 0}},  // cis: on the side of p1
      {{1, 90, 180}, {-1, 1, 0}},
      {{1, 90, -90}, {0, 1, 1}},
      {{1, 90, 90}, {0, 1, -1}},
      {{2, 180, 37}, {0, 3, 0}},  // straight on, whatever the dihedral
      {{1.5f, 120, 0}, {1.5f * std::sin(kPi / 3), 1 + 1.5f * 0.5f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.internal[1] << " " << c.internal[2]);
    std::vector<float> out;
    ASSERT_TRUE(internal2cartesian(p1, p2, p3, c.internal, out));
    ExpectNear(out, c.expected, 1e-5f);
  }
}

TEST(Internal2Cartesian, OutMayBeOneOfThePoints) {
  std::vector<float> expected, q3 = p3;
  ASSERT_TRUE(internal2cartesian(p1, p2, p3, {1, 90, -90}, expected));
  // The third point and the output are the same vector here; the result must match the call with
  // separate vectors, so no input may be overwritten while it is still needed.
  ASSERT_TRUE(internal2cartesian(p1, p2, q3, {1, 90, -90}, q3));
  EXPECT_EQ(q3, expected);
}

TEST(Internal2Cartesian, PointsOnOneLineArePrintedAndRefused) {
  // Old contents that must survive the refused call.
  std::vector<float> out = {4, 4, 4};
  bool ok = true;
  const std::string text = CaptureOutput([&] {
    ok = internal2cartesian({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 90, 0}, out);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(text,
            "Error! Points 1, 2, 3 are in one line & no plane!\n"
            "0\t0\t0\t\n1\t0\t0\t\n2\t0\t0\t\n");
  EXPECT_EQ(out, (std::vector<float>{4, 4, 4}));
}

TEST(Cartesian2Internal, MeasuresBondAngleAndDihedral) {
  std::vector<float> out;
  ASSERT_TRUE(cartesian2internal(p1, p2, p3, {0, 1, 1}, out));
  ExpectNear(out, {1, 90, -90}, 1e-4f);
  ASSERT_TRUE(cartesian2internal(p1, p2, p3, {0, 3, 4}, out));
  // From p3 = (0, 1, 0) to (0, 3, 4) is (0, 2, 4), of length sqrt(20). It rises atan2(4, 2) =
  // 63.43 degrees from the direction p2 to p3, so the angle at p3 is 116.57 degrees.
  ExpectNear(out, {std::sqrt(20.0f), 180 - RadToDeg(std::atan2(4.0f, 2.0f)), -90}, 1e-4f);
}

TEST(Cartesian2Internal, RefusesPointsNotOfThreeFloatsSilently) {
  const std::vector<float> p4 = {0, 1, 1};
  const std::vector<float> shortPoint = {0, 1}, longPoint = {0, 1, 1, 1};
  // Puts a point of two floats and one of four floats into each of the four argument places in
  // turn, while the other three stay valid.
  for (int which = 0; which < 4; ++which) {
    for (const auto* bad : {&shortPoint, &longPoint}) {
      SCOPED_TRACE(testing::Message() << "point " << which + 1 << " of " << bad->size());
      std::vector<const std::vector<float>*> pts = {&p1, &p2, &p3, &p4};
      pts[static_cast<std::size_t>(which)] = bad;
      std::vector<float> out = {8};
      bool ok = true;
      EXPECT_EQ(CaptureOutput([&] { ok = cartesian2internal(*pts[0], *pts[1], *pts[2], *pts[3], out); }), "");
      EXPECT_FALSE(ok);
      EXPECT_EQ(out, (std::vector<float>{8}));
    }
  }
}

TEST(Cartesian2Internal, AtomsOnALineEndWithStatusOne) {
  // p2, p3 and p4 all lie on the y axis, so the second plane of the dihedral does not exist.
  // Unlike the wrongly sized points above, this ends the program, hence the death test.
  EXPECT_EQ(ExitOutput(
                [] {
                  std::vector<float> out;
                  cartesian2internal({1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 2, 0}, out);
                },
                1),
            "Error in norm()! length~=0!\nError in Points2Dihedral 2\n\n");
}

TEST(InternalCoordinates, RoundTripGivesBackTheNumbers) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-10, 10), length(0.9f, 2.0f);
  // Stays clear of 0 and 180, where the fourth atom would lie on the line through b and c and have
  // no dihedral.
  const float thetas[] = {5, 60, 109.5f, 150, 175};
  const float phis[] = {-179, -120, -60, -0.5f, 0, 0.5f, 60, 120, 180};
  for (int frame = 0; frame < 20; ++frame) {
    const std::vector<float> a = {coord(rng), coord(rng), coord(rng)};
    const std::vector<float> b = {coord(rng), coord(rng), coord(rng)};
    const std::vector<float> c = {coord(rng), coord(rng), coord(rng)};
    for (float theta : thetas) {
      for (float phi : phis) {
        SCOPED_TRACE(testing::Message() << "frame " << frame << " theta " << theta << " phi " << phi);
        const float d = length(rng);
        std::vector<float> p4, back;
        ASSERT_TRUE(internal2cartesian(a, b, c, {d, theta, phi}, p4));
        ASSERT_TRUE(cartesian2internal(a, b, c, p4, back));
        EXPECT_NEAR(back[0], d, 1e-4f);
        EXPECT_NEAR(back[1], theta, 0.01f);
        // 180 and -180 are the same dihedral. At 0 and 180 the cosine lies a
        // few float steps from +-1, and acos turns one step (6e-8) into
        // 0.02 degrees.
        float dphi = std::fabs(back[2] - phi);
        // Takes the shorter way round the circle: -179.99 against 180 differs by 359.99 at first,
        // which becomes 0.01.
        dphi = std::fmin(dphi, 360 - dphi);
        EXPECT_LT(dphi, phi == 0 || phi == 180 ? 0.05f : 0.01f);
      }
    }
  }
}

}  // namespace
