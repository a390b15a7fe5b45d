/*
 * Checks RotateCoor, which finds the rotation R and shift t that bring a target set closest to a
 * reference set, point k to point k. Points are row vectors, moved as p*R + t. Where the motion is
 * known, R and t are compared with it directly; elsewhere the distance left after the move is
 * compared with HornOptimum, a separate double-precision solution. That second route also covers
 * sets whose best rotation is not unique, where the entries of R cannot be predicted but the least
 * distance can.
 */
#include "fit/superpose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using Matrix = std::vector<std::vector<float>>;

struct Fit {
  Matrix R;
  std::vector<float> t;
  std::string printed;
};

Fit FitOf(const CoordSet& tar, const CoordSet& ref) {
  Fit f;
  // The wrong sizes are deliberate: the size checks in ExpectProperRotation fail if RotateCoor
  // does not resize both outputs to 3.
  f.R = Matrix(5, std::vector<float>(5, 9.0f));  // replaced, whatever it held
  f.t = {9.0f};
  f.printed = quorel_test::CaptureOutput([&] { RotateCoor(tar, ref, f.R, f.t); });
  return f;
}

// Root-mean-square distance, in double, after moving tar by p*R + t.
double RmsAfter(const CoordSet& tar, const CoordSet& ref, const Fit& f) {
  // Needs a non-empty tar and a ref at least as long; further reference points are ignored.
  double sum = 0.0;
  for (std::size_t k = 0; k < tar.size(); ++k) {
    for (int j = 0; j < 3; ++j) {
      double moved = f.t[j];
      for (int i = 0; i < 3; ++i) moved += static_cast<double>(tar[k][i]) * f.R[i][j];
      const double dlt = moved - ref[k][j];
      sum += dlt * dlt;
    }
  }
  return std::sqrt(sum / static_cast<double>(tar.size()));
}

// The least root-mean-square distance reachable by a proper rotation and a
// translation, by Horn's quaternion method: the largest eigenvalue of a
// symmetric 4x4 matrix N, in double.
double HornOptimum(const CoordSet& tar, const CoordSet& ref) {
  const std::size_t n = tar.size();
  // The best shift takes centroid to centroid, so centring both sets leaves only the rotation to
  // solve.
  double mx[3] = {0, 0, 0};
  double my[3] = {0, 0, 0};
  for (std::size_t k = 0; k < n; ++k) {
    for (int i = 0; i < 3; ++i) {
      mx[i] += tar[k][i] / static_cast<double>(n);
      my[i] += ref[k][i] / static_cast<double>(n);
    }
  }
  double m[3][3] = {};  // m[a][b] = sum x_a y_b
  // Sum of squared lengths of both centred sets. For a rotation Q the squared residual is g - 2 *
  // sum y.(Qx), so the least residual comes from the largest value of that sum.
  double g = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    double x[3];
    double y[3];
    for (int i = 0; i < 3; ++i) {
      x[i] = tar[k][i] - mx[i];
      y[i] = ref[k][i] - my[i];
      g += x[i] * x[i] + y[i] * y[i];
    }
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) m[a][b] += x[a] * y[b];
    }
  }
  const double xx = m[0][0], xy = m[0][1], xz = m[0][2];
  const double yx = m[1][0], yy = m[1][1], yz = m[1][2];
  const double zx = m[2][0], zy = m[2][1], zz = m[2][2];
  // For a unit quaternion q, q^T N q equals sum y.(Qx), so the maximum over rotations is the
  // largest eigenvalue. With identical sets it is xx + yy + zz = g / 2, and the residual is 0.
  double nm[4][4] = {{xx + yy + zz, yz - zy, zx - xz, xy - yx},
                     {yz - zy, xx - yy - zz, xy + yx, zx + xz},
                     {zx - xz, xy + yx, -xx + yy - zz, yz + zy},
                     {xy - yx, zx + xz, yz + zy, -xx - yy + zz}};
  // The largest eigenvalue by repeated squaring of N + shift*I (shifted
  // to be positive semidefinite): after 2^60 powers any nonzero column is
  // its eigenvector, even when the top two eigenvalues nearly tie.
  double shift = 0.0;
  for (const auto& row : nm) {
    for (const double e : row) shift += e * e;
  }
  // The root of the summed squares is at least as large as the size of any eigenvalue, so adding
  // it leaves none negative. Without it a large negative eigenvalue could dominate the powers.
  shift = std::sqrt(shift);
  double p[4][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) p[i][j] = nm[i][j] + (i == j ? shift : 0.0);
  }
  for (int round = 0; round < 60; ++round) {
    double sq[4][4] = {};
    double len = 0.0;
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) sq[i][j] += p[i][k] * p[k][j];
        len += sq[i][j] * sq[i][j];
      }
    }
    // Reached when N is zero, as for a single point. p is then all zero, lambda stays 0 and the
    // residual is g.
    if (len == 0.0) break;
    // Rescaling after each squaring keeps the powers from overflowing and leaves the eigenvectors
    // unchanged.
    len = std::sqrt(len);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) p[i][j] = sq[i][j] / len;
    }
  }
  // The powers tend to a multiple of v*v^T, whose column j is v scaled by v[j]. Some columns may
  // vanish, for example all but column 0 for v = (1, 0, 0, 0), so the longest is taken.
  int col = 0;
  double colLen = -1.0;
  for (int j = 0; j < 4; ++j) {
    double l = 0.0;
    for (int i = 0; i < 4; ++i) l += p[i][j] * p[i][j];
    if (l > colLen) {
      colLen = l;
      col = j;
    }
  }
  double lambda = 0.0;
  if (colLen > 0.0) {
    for (int i = 0; i < 4; ++i) {
      // Uses the unshifted nm, so there is no shift to subtract. The column is not of unit length,
      // hence the division by its squared length colLen.
      for (int j = 0; j < 4; ++j) lambda += p[i][col] * nm[i][j] * p[j][col];
    }
    lambda /= colLen;
  }
  const double best = g - 2.0 * lambda;
  // Rounding can push the residual of a perfect fit slightly below zero, and the square root would
  // then be NaN.
  return std::sqrt(std::max(0.0, best) / static_cast<double>(n));
}

// R finite, orthonormal rows, determinant +1; t finite.
void ExpectProperRotation(const Fit& f, double tol = 2e-6) {
  // The sizes are asserted before anything is indexed. A failed ASSERT returns from this function
  // only; the calling test goes on.
  ASSERT_EQ(f.R.size(), 3u);
  ASSERT_EQ(f.t.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(f.R[i].size(), 3u);
    ASSERT_TRUE(std::isfinite(f.t[i]));
    for (int j = 0; j < 3; ++j) ASSERT_TRUE(std::isfinite(f.R[i][j]));
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double d = 0.0;
      for (int k = 0; k < 3; ++k) d += static_cast<double>(f.R[i][k]) * f.R[j][k];
      EXPECT_NEAR(d, i == j ? 1.0 : 0.0, tol) << "rows " << i << ", " << j;
    }
  }
  const auto& r = f.R;
  // A reflection has orthonormal rows too; only the sign of the determinant tells it from a
  // rotation.
  const double det = static_cast<double>(r[0][0]) * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                     static_cast<double>(r[0][1]) * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                     static_cast<double>(r[0][2]) * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  EXPECT_NEAR(det, 1.0, 3 * tol);
}

// Column form y = Q x of the rotation given by the unit quaternion (w, x, y, z).
void QuaternionMatrix(double w, double x, double y, double z, double q[3][3]) {
  // Normalising lets callers pass any non-zero quaternion. (1, 0, 0, 1) becomes w = z = 0.7071,
  // giving q[0][0] = 0, q[0][1] = -1 and q[1][0] = 1, a quarter turn about z.
  const double len = std::sqrt(w * w + x * x + y * y + z * z);
  w /= len;
  x /= len;
  y /= len;
  z /= len;
  q[0][0] = 1 - 2 * (y * y + z * z);
  q[0][1] = 2 * (x * y - w * z);
  q[0][2] = 2 * (x * z + w * y);
  q[1][0] = 2 * (x * y + w * z);
  q[1][1] = 1 - 2 * (x * x + z * z);
  q[1][2] = 2 * (y * z - w * x);
  q[2][0] = 2 * (x * z - w * y);
  q[2][1] = 2 * (y * z + w * x);
  q[2][2] = 1 - 2 * (x * x + y * y);
}

CoordSet Transformed(const CoordSet& tar, const double q[3][3], const double u[3]) {
  CoordSet out;
  for (const Coord& p : tar) {
    Coord y(3);
    for (int i = 0; i < 3; ++i) {
      // Column form, q*p + u, so the matching row-form answer is R = transpose of q and t = u. The
      // sum is formed in double and rounded once.
      y[i] = static_cast<float>(q[i][0] * p[0] + q[i][1] * p[1] + q[i][2] * p[2] + u[i]);
    }
    out.push_back(y);
  }
  return out;
}

CoordSet RandomSet(std::mt19937& gen, int n, float spread, float offset) {
  std::normal_distribution<float> g(0.0f, spread);
  CoordSet s;
  // The cloud is centred near (offset, -offset, offset / 2), so a non-zero offset makes the fit
  // handle the centroids. The braces fix the order of the three draws.
  for (int k = 0; k < n; ++k) s.push_back({g(gen) + offset, g(gen) - offset, g(gen) + 0.5f * offset});
  return s;
}

TEST(RotateCoor, RecoversKnownRotationAndShift) {
  struct Case {
    std::string name;
    double quat[4];
    double u[3];
  };
  const std::vector<Case> cases = {
      {"identity", {1, 0, 0, 0}, {0, 0, 0}},
      {"shift_only", {1, 0, 0, 0}, {3.5, -2, 10}},
      {"quarter_turn_z", {1, 0, 0, 1}, {0, 0, 0}},
      {"half_turn_x", {0, 1, 0, 0}, {1, 2, 3}},
      {"general", {0.3, -0.7, 0.2, 0.5}, {-12, 4, 7.25}},
      {"near_half_turn", {1e-4, 0.6, 0.8, 0}, {0, 5, 0}},
  };
  std::mt19937 gen(11);
  const CoordSet tar = RandomSet(gen, 30, 8.0f, 20.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double q[3][3];
    QuaternionMatrix(c.quat[0], c.quat[1], c.quat[2], c.quat[3], q);
    const Fit f = FitOf(tar, Transformed(tar, q, c.u));
    EXPECT_EQ(f.printed, "");
    ExpectProperRotation(f);
    for (int i = 0; i < 3; ++i) {
      // The indices are swapped because R acts on rows and q on columns. t is allowed a larger
      // error since it absorbs the error of R times the centroid: 2e-5 * (20 + 20 + 10) is already
      // 1e-3.
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(f.R[i][j], q[j][i], 2e-5) << i << "," << j;
      EXPECT_NEAR(f.t[i], c.u[i], 2e-3) << i;
    }
  }
}

TEST(RotateCoor, QuarterTurnOfThreePoints) {
  const Fit f = FitOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}});
  // The point (1,0,0) goes to row 0 and (0,1,0) to row 1. All points have z = 0, so row 2 follows
  // only from the determinant being +1.
  const float want[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(f.R[i][j], want[i][j], 1e-6f);
    EXPECT_NEAR(f.t[i], 0.0f, 1e-6f);
  }
}

TEST(RotateCoor, MatchesIndependentOptimumOnNoisySets) {
  std::mt19937 gen(424242);
  std::uniform_real_distribution<double> uq(-1.0, 1.0);
  std::uniform_int_distribution<int> un(3, 300);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = un(gen);
    // Cycles through slight, moderate and heavy noise. With noise the generating rotation is no
    // longer the exact optimum, so the distance is checked instead of R.
    const float noise = trial % 3 == 0 ? 0.05f : trial % 3 == 1 ? 1.0f : 6.0f;
    const CoordSet tar = RandomSet(gen, n, 10.0f, 30.0f);
    double q[3][3];
    QuaternionMatrix(uq(gen), uq(gen), uq(gen), uq(gen), q);
    const double u[3] = {uq(gen) * 50, uq(gen) * 50, uq(gen) * 50};
    CoordSet ref = Transformed(tar, q, u);
    std::normal_distribution<float> jitter(0.0f, noise);
    for (Coord& p : ref) {
      for (float& e : p) e += jitter(gen);
    }
    SCOPED_TRACE("trial " + std::to_string(trial) + " n " + std::to_string(n));
    const Fit f = FitOf(tar, ref);
    ExpectProperRotation(f);
    EXPECT_NEAR(RmsAfter(tar, ref, f), HornOptimum(tar, ref), 1e-3);
  }
}

TEST(RotateCoor, MirrorImageGivesBestProperRotation) {
  std::mt19937 gen(5);
  const CoordSet tar = RandomSet(gen, 40, 6.0f, 3.0f);
  CoordSet ref = tar;
  // A fit that allowed reflections would reach distance 0 here, but with determinant -1.
  for (Coord& p : ref) p[0] = -p[0];
  const Fit f = FitOf(tar, ref);
  ExpectProperRotation(f);
  const double best = HornOptimum(tar, ref);
  EXPECT_GT(best, 0.1);  // a mirror is out of reach for a rotation
  EXPECT_NEAR(RmsAfter(tar, ref, f), best, 1e-3);
}

TEST(RotateCoor, IgnoresReferencePointsBeyondTarget) {
  std::mt19937 gen(9);
  const CoordSet tar = RandomSet(gen, 12, 5.0f, 0.0f);
  const CoordSet ref = RandomSet(gen, 12, 5.0f, 1.0f);
  CoordSet longer = ref;
  // The extra points are huge, so using them even in a centroid would show. The results must be
  // equal bit for bit.
  longer.push_back({1e6f, -1e6f, 3e5f});
  longer.push_back({-4e4f, 0.0f, 1e5f});
  const Fit a = FitOf(tar, ref);
  const Fit b = FitOf(tar, longer);
  EXPECT_EQ(a.R, b.R);
  EXPECT_EQ(a.t, b.t);
}

// Sets of low rank, where the correlation matrix has rank 0 or 1, and the
// range of scales a single-precision coordinate can take.
TEST(RotateCoor, DegenerateSetsGiveFiniteRotationsAtTheMinimum) {
  struct Case {
    std::string name;
    CoordSet tar;
    CoordSet ref;
    double tol;  // on the root-mean-square distance
  };
  std::mt19937 gen(77);
  const CoordSet cloud = RandomSet(gen, 25, 4.0f, 10.0f);
  const CoordSet cloud2 = RandomSet(gen, 25, 4.0f, -3.0f);
  auto line = [](int n, const Coord& from, const Coord& dir, float jitter, unsigned seed) {
    std::mt19937 g(seed);
    std::normal_distribution<float> noise(0.0f, jitter);
    CoordSet s;
    for (int k = 0; k < n; ++k) {
      // Uneven steps: k = 0 to 4 gives 0, 0.63, 0.52, 1.52, 3.63. The spacing differs from end to
      // end, so a line laid on its partner the wrong way round does not fit.
      const float a = static_cast<float>(k) - 0.37f * static_cast<float>(k * k % 5);
      s.push_back({from[0] + a * dir[0] + noise(g), from[1] + a * dir[1] + noise(g),
                   from[2] + a * dir[2] + noise(g)});
    }
    return s;
  };
  // Takes its set by value, so the caller's copy is unchanged; a factor of -1 reverses a line's
  // direction.
  auto scaled = [](CoordSet s, float f) {
    for (Coord& p : s) {
      for (float& e : p) e *= f;
    }
    return s;
  };
  // All points coincide, so the centred set vanishes and every rotation is equally good.
  const CoordSet point25(25, Coord{3.25f, -7.0f, 12.5f});
  // A flat ellipse 20 by 1.4 and its turned copy: the second singular
  // value is 0.5% of the first, below what single precision resolves in
  // C*C^T, yet the turn about the long axis still moves points by 1 A.
  CoordSet ellipse;
  for (int k = 0; k < 40; ++k) {
    // The 0.5% is (1.4142 / 20)^2 = 2 / 400, since each correlation entry sums products of two
    // coordinates.
    ellipse.push_back({20.0f * std::cos(0.7f * static_cast<float>(k)) + 5,
                       1.4142f * std::sin(0.7f * static_cast<float>(k)) - 3, 1});
  }
  double turn[3][3];
  QuaternionMatrix(0.4, -0.3, 0.8, 0.2, turn);
  const double noShift[3] = {0, 0, 0};
  // two_points has length 3 on both sides and fits exactly. two_points_unequal_length has lengths
  // 4 and 2, so each end stays 1 away and the least distance is 1. In uncorrelated_lines the
  // products sum to -1 + 0 + 1 = 0, so every rotation leaves sqrt(8 / 3).
  const std::vector<Case> cases = {
      {"one_point", {{1, 2, 3}}, {{-4, 5, 0.5f}}, 1e-6},
      {"two_points", {{0, 0, 0}, {1, 2, 2}}, {{5, 5, 5}, {5, 8, 5}}, 1e-5},
      {"two_points_unequal_length", {{0, 0, 0}, {0, 0, 4}}, {{1, 1, 1}, {3, 1, 1}}, 1e-5},
      {"two_points_antiparallel", {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {-1, 0, 0}}, 1e-6},
      {"four_on_a_line", line(4, {0, 0, 0}, {1, 1, 0}, 0, 1), line(4, {2, 3, 4}, {0, 0, 1}, 0, 1), 1e-5},
      {"lines_reversed", line(9, {1, 2, 3}, {0.6f, 0, 0.8f}, 0, 1),
       scaled(line(9, {1, 2, 3}, {0, 1, 0}, 0, 1), -1.0f), 1e-4},
      {"target_line_reference_cloud", line(25, {5, 5, 5}, {2, -1, 0.5f}, 0, 2), cloud, 1e-4},
      {"reference_line_target_cloud", cloud, line(25, {5, 5, 5}, {2, -1, 0.5f}, 0, 2), 1e-4},
      {"nearly_collinear", line(30, {0, 0, 0}, {1, 2, 3}, 1e-4f, 3),
       line(30, {9, 0, 0}, {-3, 1, 1}, 1e-4f, 4), 1e-4},
      {"thin_rod", line(30, {0, 0, 0}, {1, 2, 3}, 0.02f, 5), line(30, {9, 0, 0}, {-3, 1, 1}, 0.02f, 6), 1e-4},
      {"flat_ellipse", ellipse, Transformed(ellipse, turn, noShift), 1e-4},
      {"coincident_target", point25, cloud, 1e-4},
      {"coincident_reference", cloud, point25, 1e-4},
      {"both_coincident", point25, CoordSet(25, Coord{0, 0, 0}), 1e-6},
      {"planar_both",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0.5f, 0}},
       {{0, 0, 1}, {0, 0, 2}, {0, 1, 1}, {0.1f, 1, 2}, {0, 0.5f, 3}},
       1e-4},
      {"uncorrelated_lines", {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {0, -2, 0}, {0, 1, 0}}, 1e-5},
      {"far_from_origin", line(20, {3e4f, -2e4f, 1e4f}, {0.3f, 0.3f, 0.1f}, 0, 7),
       line(20, {0, 0, 0}, {0, 0.2f, 0}, 0, 7), 5e-3},
      {"cloud_far_from_origin", scaled(cloud, 1.0f),
       [&] {
         CoordSet s = cloud2;
         // Near 1e5 neighbouring floats are 1/128, about 0.008, apart, which is why this case has
         // the loosest tolerance.
         for (Coord& p : s) p[1] += 1e5f;
         return s;
       }(),
       2e-2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fit f = FitOf(c.tar, c.ref);
    EXPECT_EQ(f.printed, "");
    ExpectProperRotation(f);
    EXPECT_NEAR(RmsAfter(c.tar, c.ref, f), HornOptimum(c.tar, c.ref), c.tol);
  }
}

TEST(RotateCoor, CollinearTargetIsLaidOnReferenceLine) {
  // Both on lines with correlated order: after the move the target points
  // lie on the reference line.
  const CoordSet tar = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {4, 4, 4}};
  // The steps are multiples of sqrt(3), the length of (1,1,1), so the spacing matches the target's
  // and an exact fit exists.
  const CoordSet ref = {{5, 0, 0}, {5, 0, 1.7320508f}, {5, 0, 3.4641016f}, {5, 0, 6.9282032f}};
  const Fit f = FitOf(tar, ref);
  ExpectProperRotation(f);
  EXPECT_LT(RmsAfter(tar, ref, f), 1e-5);
}

TEST(RotateCoor, ScaleInvariantOverTheFloatRange) {
  std::mt19937 gen(31);
  const CoordSet tar = RandomSet(gen, 20, 5.0f, 2.0f);
  double q[3][3];
  QuaternionMatrix(0.2, 0.4, -0.1, 0.9, q);
  const double u[3] = {1, -2, 0.5};
  CoordSet ref = Transformed(tar, q, u);
  // Shears the reference so that it is not an exact turned copy and the fit has a real residual.
  for (Coord& p : ref) p[2] += 0.3f * p[0];
  const Fit unit = FitOf(tar, ref);
  // At the outer scales squared coordinates leave the float range: 1e60 is above its maximum of
  // about 3.4e38, and 1e-60 rounds to zero.
  for (const float s : {1e-30f, 1e-10f, 1e10f, 1e30f}) {
    SCOPED_TRACE(s);
    CoordSet ts = tar;
    CoordSet rs = ref;
    for (Coord& p : ts) {
      for (float& e : p) e *= s;
    }
    for (Coord& p : rs) {
      for (float& e : p) e *= s;
    }
    const Fit f = FitOf(ts, rs);
    EXPECT_EQ(f.printed, "");
    ExpectProperRotation(f);
    for (int i = 0; i < 3; ++i) {
      // Only R is compared with the unscaled fit, because t grows with s.
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(f.R[i][j], unit.R[i][j], 1e-6f);
    }
  }
}

TEST(RotateCoor, NonFiniteInputReportsSolverFailureWithoutCrash) {
  CoordSet tar = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const CoordSet ref = tar;
  tar[2][1] = std::numeric_limits<float>::quiet_NaN();
  const Fit f = FitOf(tar, ref);
  // The text is the same pair of lines that diagonalize_symmetric prints on failure, expected
  // once.
  EXPECT_EQ(f.printed, "Too many iterations in jacobi3\nconvergence failed\n");
  ASSERT_EQ(f.R.size(), 3u);
  ASSERT_EQ(f.t.size(), 3u);
  bool allFinite = true;
  for (const auto& row : f.R) {
    ASSERT_EQ(row.size(), 3u);
    for (const float e : row) allFinite = allFinite && std::isfinite(e);
  }
  // R keeps its 3x3 shape after a failure but must hold a non-finite entry, so the result cannot
  // pass for a valid rotation.
  EXPECT_FALSE(allFinite);
}

}  // namespace
