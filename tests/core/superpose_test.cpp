#include "core/superpose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace quorel {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Rotation by angle about a unit axis (Rodrigues), independent of the
// quaternion form under test.
Mat3 AxisAngle(Vec3 axis, double angle) {
  axis = axis * (1.0 / axis.length());
  const double c = std::cos(angle), s = std::sin(angle), k = 1.0 - c;
  Mat3 r;
  const double x = axis.x, y = axis.y, z = axis.z;
  r.m[0][0] = c + x * x * k;
  r.m[0][1] = x * y * k - z * s;
  r.m[0][2] = x * z * k + y * s;
  r.m[1][0] = y * x * k + z * s;
  r.m[1][1] = c + y * y * k;
  r.m[1][2] = y * z * k - x * s;
  r.m[2][0] = z * x * k - y * s;
  r.m[2][1] = z * y * k + x * s;
  r.m[2][2] = c + z * z * k;
  return r;
}

std::vector<Vec3> RandomPoints(std::mt19937_64& rng, std::size_t n, double spread, Vec3 centre = {}) {
  std::uniform_real_distribution<double> u(-spread, spread);
  std::vector<Vec3> p(n);
  for (Vec3& v : p) v = centre + Vec3{u(rng), u(rng), u(rng)};
  return p;
}

std::vector<Vec3> Apply(const Transform& tr, const std::vector<Vec3>& p) {
  std::vector<Vec3> out;
  for (const Vec3& v : p) out.push_back(tr.apply(v));
  return out;
}

double Rmsd(const Transform& tr, const std::vector<Vec3>& mobile, const std::vector<Vec3>& fixed) {
  double sum = 0.0;
  for (std::size_t i = 0; i < mobile.size(); ++i) sum += distance_sq(tr.apply(mobile[i]), fixed[i]);
  return std::sqrt(sum / static_cast<double>(mobile.size()));
}

double MaxDiff(const Mat3& a, const Mat3& b) {
  double d = 0.0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) d = std::max(d, std::fabs(a.m[r][c] - b.m[r][c]));
  return d;
}

void ExpectProperRotation(const Mat3& r) {
  EXPECT_LT(MaxDiff(r.transposed() * r, Mat3{}), 1e-12);
  EXPECT_NEAR(r.determinant(), 1.0, 1e-12);
}

// The least possible RMSD over proper rotations from the singular values
// of the correlation matrix (eigenvalues of M^T M in closed form): the sum
// of squares of both centred sets less twice (s1 + s2 + sign(det M) s3).
double OptimalRmsd(const std::vector<Vec3>& mobile, const std::vector<Vec3>& fixed) {
  const double n = static_cast<double>(mobile.size());
  Vec3 cm, cf;
  for (std::size_t i = 0; i < mobile.size(); ++i) {
    cm += mobile[i];
    cf += fixed[i];
  }
  cm = cm * (1.0 / n);
  cf = cf * (1.0 / n);
  Mat3 m;
  for (auto& row : m.m)
    for (double& v : row) v = 0.0;
  double e = 0.0;
  for (std::size_t i = 0; i < mobile.size(); ++i) {
    const Vec3 a = mobile[i] - cm, b = fixed[i] - cf;
    e += a.length_sq() + b.length_sq();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m.m[r][c] += b[r] * a[c];
  }
  const Mat3 s = m.transposed() * m;
  // Trigonometric roots of the characteristic cubic of a symmetric matrix.
  const double q = (s.m[0][0] + s.m[1][1] + s.m[2][2]) / 3.0;
  const double p1 = s.m[0][1] * s.m[0][1] + s.m[0][2] * s.m[0][2] + s.m[1][2] * s.m[1][2];
  double lambda[3];
  if (p1 == 0.0) {
    for (int i = 0; i < 3; ++i) lambda[i] = s.m[i][i];
  } else {
    const double p2 = (s.m[0][0] - q) * (s.m[0][0] - q) + (s.m[1][1] - q) * (s.m[1][1] - q) +
                      (s.m[2][2] - q) * (s.m[2][2] - q) + 2.0 * p1;
    const double p = std::sqrt(p2 / 6.0);
    Mat3 b = s;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) b.m[i][j] = (s.m[i][j] - (i == j ? q : 0.0)) / p;
    const double hr = std::clamp(b.determinant() / 2.0, -1.0, 1.0);
    const double phi = std::acos(hr) / 3.0;
    lambda[0] = q + 2.0 * p * std::cos(phi);
    lambda[2] = q + 2.0 * p * std::cos(phi + 2.0 * kPi / 3.0);
    lambda[1] = 3.0 * q - lambda[0] - lambda[2];
  }
  std::sort(lambda, lambda + 3, [](double x, double y) { return x > y; });
  // The smallest singular value from det M = +-s1 s2 s3: its square root
  // of a rounded tiny eigenvalue would be far off for flat sets.
  const double s1 = std::sqrt(std::max(lambda[0], 0.0)), s2 = std::sqrt(std::max(lambda[1], 0.0));
  const double signed_s3 = s2 > 0.0 ? m.determinant() / (s1 * s2) : 0.0;
  const double trace = s1 + s2 + signed_s3;
  return std::sqrt(std::max(e - 2.0 * trace, 0.0) / n);
}

TEST(Superpose, RecoversAKnownMotionExactly) {
  std::mt19937_64 rng(20240611);
  struct Case {
    Vec3 axis;
    double angle;
  };
  // Half turns and near-half turns put the quaternion's scalar part at or
  // near zero; tiny angles leave the eigenvalues far apart but the motion
  // nearly the identity.
  const Case cases[] = {{{0, 0, 1}, 0.0},      {{1, 2, 3}, 1e-8}, {{1, 0, 0}, kPi / 2},
                        {{0.3, -1, 0.2}, 2.0}, {{0, 1, 0}, kPi},  {{1, 1, 1}, kPi - 1e-7},
                        {{-2, 0.5, 1}, -2.9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    Transform truth{AxisAngle(c.axis, c.angle), {31.5, -820.25, 417.0}};
    const std::vector<Vec3> mobile = RandomPoints(rng, 40, 15.0, {500.0, -300.0, 250.0});
    const std::vector<Vec3> fixed = Apply(truth, mobile);
    const Superposition s = Superpose(mobile.data(), fixed.data(), mobile.size());
    ASSERT_TRUE(s.ok);
    EXPECT_LT(MaxDiff(s.motion.R, truth.R), 1e-9);
    EXPECT_LT((s.motion.t - truth.t).length(), 1e-9);
    EXPECT_LT(s.rmsd, 1e-9);
    ExpectProperRotation(s.motion.R);
  }
}

TEST(Superpose, NoisyAndMirroredSetsReachTheOptimum) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0.0, 0.8);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const std::size_t n = 3 + static_cast<std::size_t>(trial % 20);
    const std::vector<Vec3> mobile = RandomPoints(rng, n, 10.0);
    Transform truth{AxisAngle({noise(rng), noise(rng), noise(rng) + 0.01}, trial * 0.37), {1, 2, 3}};
    std::vector<Vec3> fixed = Apply(truth, mobile);
    for (Vec3& v : fixed) v += Vec3{noise(rng), noise(rng), noise(rng)};
    // Every third set is a mirror image: the best proper rotation leaves a
    // residue that a reflection would remove.
    if (trial % 3 == 0)
      for (Vec3& v : fixed) v.z = -v.z;

    const Superposition s = Superpose(mobile.data(), fixed.data(), n);
    ASSERT_TRUE(s.ok);
    ExpectProperRotation(s.motion.R);
    EXPECT_NEAR(s.rmsd, Rmsd(s.motion, mobile, fixed), 1e-12);
    EXPECT_NEAR(s.rmsd, OptimalRmsd(mobile, fixed), 1e-7);
    // Sums of two parts, added, give the same RMSD without the points.
    FitMoments first, second;
    for (std::size_t i = 0; i < n; ++i) (i < n / 2 ? first : second).add(mobile[i], fixed[i]);
    first += second;
    EXPECT_NEAR(FitRmsd(first), s.rmsd, 1e-9);
    EXPECT_NEAR(Rmsd(FitMotion(first), mobile, fixed), s.rmsd, 1e-9);

    // No small turn or shift of the result does better.
    const Vec3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, -1}};
    for (const Vec3& axis : axes)
      for (double angle : {-1e-4, 1e-4}) {
        Transform turned = s.motion;
        const Mat3 d = AxisAngle(axis, angle);
        // Turn about the moved centroid so the turn and the shift stay apart.
        Vec3 c;
        for (const Vec3& v : fixed) c += v;
        c = c * (1.0 / static_cast<double>(n));
        turned.R = d * s.motion.R;
        turned.t = d * (s.motion.t - c) + c;
        EXPECT_GE(Rmsd(turned, mobile, fixed), s.rmsd - 1e-12);
        Transform shifted = s.motion;
        shifted.t += axis * (angle * 10.0);
        EXPECT_GE(Rmsd(shifted, mobile, fixed), s.rmsd - 1e-12);
      }
  }
}

TEST(Superpose, DegenerateSetsGetAProperOptimalRotation) {
  const Mat3 turn = AxisAngle({1, -2, 0.5}, 1.1);
  const Transform truth{turn, {4, 5, -6}};
  struct Case {
    const char* what;
    std::vector<Vec3> mobile;
    std::vector<Vec3> fixed;  // empty: truth applied to mobile
    double rmsd;
    bool identity;  // any rotation is as good: the identity is expected
  };
  const std::vector<Case> cases = {
      {"one point", {{1, 2, 3}}, {{-4, 0, 9}}, 0.0, true},
      {"coincident", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, 0.0, true},
      // Two points 4 and 6 apart: each end is off by 1 along the line.
      {"two points", {{0, 0, 0}, {4, 0, 0}}, {{10, 10, 10}, {10, 16, 10}}, 1.0, false},
      {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {-5, -5, -5}}, {}, 0.0, false},
      {"planar", {{0, 0, 0}, {3, 0, 0}, {0, 2, 0}, {4, 5, 0}, {-1, 3, 0}}, {}, 0.0, false},
      // A planar set and its mirror image in that plane are related by a
      // half turn: no RMSD is left.
      {"planar mirror",
       {{0, 0, 0}, {3, 0, 0}, {0, 2, 0}, {4, 5, 0}},
       {{0, 0, 0}, {-3, 0, 0}, {0, 2, 0}, {-4, 5, 0}},
       0.0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Vec3> fixed = c.fixed.empty() ? Apply(truth, c.mobile) : c.fixed;
    const Superposition s = Superpose(c.mobile.data(), fixed.data(), c.mobile.size());
    ASSERT_TRUE(s.ok);
    ExpectProperRotation(s.motion.R);
    EXPECT_NEAR(s.rmsd, c.rmsd, 1e-9);
    EXPECT_NEAR(Rmsd(s.motion, c.mobile, fixed), c.rmsd, 1e-9);
    if (c.identity) {
      EXPECT_EQ(MaxDiff(s.motion.R, Mat3{}), 0.0);
      EXPECT_LT((s.motion.t - (fixed[0] - c.mobile[0])).length(), 1e-12);
    }
  }
}

TEST(Superpose, MirroredTetrahedronLeavesTheProperRotationResidue) {
  // A right-handed corner and its mirror image: no rotation maps one onto
  // the other, and the fit must not cheat with a reflection.
  const std::vector<Vec3> mobile = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}};
  std::vector<Vec3> fixed = mobile;
  for (Vec3& v : fixed) v.z = -v.z;
  const Superposition s = Superpose(mobile.data(), fixed.data(), mobile.size());
  ASSERT_TRUE(s.ok);
  ExpectProperRotation(s.motion.R);
  EXPECT_GT(s.rmsd, 0.5);
  EXPECT_NEAR(s.rmsd, OptimalRmsd(mobile, fixed), 1e-9);
}

TEST(Superpose, RefusesEmptyAndNonFiniteInput) {
  EXPECT_TRUE(std::isnan(FitRmsd(FitMoments{})));
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Vec3> good = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_FALSE(Superpose(good.data(), good.data(), 0).ok);
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
    std::vector<Vec3> p = good;
    p[1].y = bad;
    EXPECT_FALSE(Superpose(p.data(), good.data(), p.size()).ok);
    EXPECT_FALSE(Superpose(good.data(), p.data(), p.size()).ok);
  }
  // Finite but so large that the sums overflow.
  std::vector<Vec3> huge = {{1e300, 0, 0}, {-1e300, 1e300, 0}, {0, 0, 1e300}};
  EXPECT_FALSE(Superpose(huge.data(), huge.data(), huge.size()).ok);
}

}  // namespace
}  // namespace quorel
