/*
 * Checks the vector and matrix helpers on small inputs whose results can be worked out by hand.
 * Two kinds of function are covered: those that compute without refusing any input shown here, and
 * those that return false, print one line and leave their output as it was. For the second kind
 * the call runs inside CaptureOutput, so that the result, the printed text and the untouched
 * output are checked together. The asymmetric kM is shared by the product tests, where a swap of
 * rows and columns would otherwise go unseen.
 */
#include "geometry/vecmat.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry_test_util.h"
#include "support/test_support.h"

using geometry_test::ExpectNear;
using quorel_test::CaptureOutput;

namespace {

// A matrix without symmetry, so that rows and columns differ.
const Matrix kM = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};

TEST(VecMat, DotAndUncheckedNormalize) {
  const float a[3] = {1, 2, 3}, b[3] = {4, -5, 6};
  EXPECT_FLOAT_EQ(dot(a, b), 12.0f);

  float v[3] = {3, 0, 4};
  normalize(v);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_FLOAT_EQ(v[1], 0.0f);
  EXPECT_FLOAT_EQ(v[2], 0.8f);

  // Zero length is not refused here: 0/0 gives NaN, unlike norm() below, which reports it.
  float zero[3] = {0, 0, 0};
  normalize(zero);
  EXPECT_TRUE(std::isnan(zero[0]));
}

TEST(VecMat, NormRefusesSquaredLengthBelowOneTenThousandth) {
  struct Case {
    float length;
    bool accepted;
  };
  // The two middle lengths straddle the limit: 0.009 squared is 0.000081, just under 0.0001, and
  // 0.011 squared is 0.000121, just over.
  for (const Case& c : {Case{0.0f, false}, Case{0.009f, false}, Case{0.011f, true}, Case{250.0f, true}}) {
    SCOPED_TRACE(c.length);
    const std::vector<float> in = {0.6f * c.length, 0.0f, -0.8f * c.length};
    // The sevens are a marker: a refused call must leave them in place.
    std::vector<float> out = {7, 7, 7};
    bool ok = false;
    const std::string text = CaptureOutput([&] { ok = norm(in, out); });
    EXPECT_EQ(ok, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(text, "");
      ExpectNear(out, {0.6f, 0.0f, -0.8f}, 1e-6f);
    } else {
      EXPECT_EQ(text, "Error in norm()! length~=0!\n");
      EXPECT_EQ(out, (std::vector<float>{7, 7, 7}));
    }
  }
}

TEST(VecMat, NormWorksInPlace) {
  std::vector<float> v = {0, -3, 4};
  ASSERT_TRUE(norm(v, v));
  ExpectNear(v, {0.0f, -0.6f, 0.8f}, 1e-6f);
}

TEST(VecMat, RowAndColumnConventionsDiffer) {
  const float e0[3] = {1, 0, 0}, v[3] = {1, -1, 2};
  float out[3];
  VectorTimesMatrix(e0, kM, out);  // row 0
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{1, 2, 3}));
  // Row 0 minus row 1 plus twice row 2: 1 - 4 + 14 = 11 for the first component.
  VectorTimesMatrix(v, kM, out);  // v^T M
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{11, 13, 17}));

  std::vector<float> col;
  ASSERT_TRUE(MatrixTimesTransVector(kM, {1, 0, 0}, col));  // column 0
  EXPECT_EQ(col, (std::vector<float>{1, 4, 7}));
  // Each row dotted with v: 1 - 2 + 6 = 5 for row 0. The same v gave 11 above, so the two
  // functions cannot be exchanged.
  ASSERT_TRUE(MatrixTimesTransVector(kM, {1, -1, 2}, col));  // M v
  EXPECT_EQ(col, (std::vector<float>{5, 11, 19}));
}

TEST(VecMat, MatrixTimesTransVectorTakesItsLengthFromTheRows) {
  const Matrix m4 = {{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, {0, 0, 0, 1}};
  std::vector<float> out;
  // With a trailing 1 the last column acts as a translation: 1 + 5, 2 + 6, 3 + 7.
  ASSERT_TRUE(MatrixTimesTransVector(m4, {1, 2, 3, 1}, out));
  EXPECT_EQ(out, (std::vector<float>{6, 8, 10, 1}));

  // A 2x3 matrix gives two components.
  ASSERT_TRUE(MatrixTimesTransVector({{1, 1, 1}, {0, 0, 2}}, {1, 2, 3}, out));
  EXPECT_EQ(out, (std::vector<float>{6, 6}));
}

TEST(VecMat, MatrixTimesTransVectorRefusesMismatchedShapes) {
  const Matrix m4 = {{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, {0, 0, 0, 1}};
  struct Case {
    const char* what;
    Matrix m;
    std::vector<float> v;
  };
  // In the second case row 0 fits v and only row 1 does not, so looking at the first row alone
  // would let it through.
  const Case cases[] = {
      {"4x4 with 3 components", m4, {1, 2, 3}},
      {"row 1 longer than v", {{1, 2, 3}, {1, 2, 3, 4}}, {1, 2, 3}},
      {"no rows", {}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> out = {9};
    bool ok = true;
    const std::string text = CaptureOutput([&] { ok = MatrixTimesTransVector(c.m, c.v, out); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "Error in MatrixTimesTransVector()\n");
    EXPECT_EQ(out, (std::vector<float>{9}));
  }
}

TEST(VecMat, ChangeCoorIsRowVectorTimesMatrixPlusT) {
  const Matrix identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Coord out(3);
  ChangeCoor({0, 0, 0}, identity, {1, 2, 3}, out);
  EXPECT_EQ(out, (Coord{1, 2, 3}));
  // v^T M is {11, 13, 17}, as above, and adding {1, 2, 3} gives {12, 15, 20}.
  ChangeCoor({1, -1, 2}, kM, {1, 2, 3}, out);
  EXPECT_EQ(out, (Coord{12, 15, 20}));
}

TEST(VecMat, GroupTranslationNeedsExactlyThreeComponents) {
  const CoordSet start = {{0, 0, 0}, {1, 2, 3}};
  // One component too few and one too many; neither may move a point.
  for (const std::vector<float>& t : {std::vector<float>{1, 2}, std::vector<float>{1, 2, 3, 4}}) {
    SCOPED_TRACE(t.size());
    CoordSet coords = start;
    bool ok = true;
    EXPECT_EQ(CaptureOutput([&] { ok = GroupTranslation(t, coords); }), "Error in GroupTranslation\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(coords, start);
  }

  CoordSet coords = start;
  ASSERT_TRUE(GroupTranslation({1, -1, 0.5f}, coords));
  EXPECT_EQ(coords, (CoordSet{{1, -1, 0.5f}, {2, 1, 3.5f}}));
  // No points to move counts as success, not as an error.
  CoordSet empty;
  EXPECT_TRUE(GroupTranslation({1, 2, 3}, empty));
}

TEST(VecMat, ShowMyvectorEndsEveryElementWithATab) {
  EXPECT_EQ(CaptureOutput([] { ShowMyvector({1, 0.5f, -2}); }), "1\t0.5\t-2\t\n");
  // Six significant digits, the default precision of a C++ stream.
  EXPECT_EQ(CaptureOutput([] { ShowMyvector({1.0f / 3}); }), "0.333333\t\n");
  EXPECT_EQ(CaptureOutput([] { ShowMyvector({}); }), "\n");
}

}  // namespace
