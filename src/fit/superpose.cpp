// Least-squares superposition by Kabsch's method: the rotation comes from
// the eigenvectors of C*C^T, C the correlation matrix of the centred sets,
// with a rank-one path for sets that lie on a line or in a point.
#include "fit/superpose.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>

#include "fit/eigen3_quiet.h"
#include "fit/superpose_rows.h"

namespace {

// Below this ratio of the second to the largest eigenvalue of C*C^T (the
// squared singular values of C) the correlation is treated as rank one.
// C*C^T is diagonalised in single precision, so smaller ratios leave the
// second axis to rounding; b2 then loses its length and its right angle
// to b1.
constexpr double kRankOneRatio = 1e-4;

// A set whose root-mean-square spread about its centroid is below this
// fraction of its largest coordinate counts as a single point: the spread
// is then rounding, not shape.
constexpr double kPointSpread = 1e-12;

// A correlation below this fraction of its Cauchy-Schwarz bound
// sqrt(Gx*Gy) is treated as none: every rotation then fits alike.
constexpr double kNoCorrelation = 1e-12;

using Vec = double[3];
using Mat = double[3][3];

void cross(const Vec u, const Vec v, Vec out) {
  const double x = u[1] * v[2] - u[2] * v[1];
  const double y = u[2] * v[0] - u[0] * v[2];
  const double z = u[0] * v[1] - u[1] * v[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

double dot(const Vec u, const Vec v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

// Scales u to unit length; false (u unchanged) for a zero or non-finite length.
bool unit(Vec u) {
  const double len = std::sqrt(dot(u, u));
  if (!(len > 0.0) || !std::isfinite(len)) return false;
  for (int i = 0; i < 3; ++i) u[i] /= len;
  return true;
}

// (C^T a)[i] = sum_r C[r][i] a[r]: a reference direction taken to the target side.
void times_transposed(const Mat c, const Vec a, Vec out) {
  for (int i = 0; i < 3; ++i) out[i] = c[0][i] * a[0] + c[1][i] * a[1] + c[2][i] * a[2];
}

void times(const Mat c, const Vec b, Vec out) {
  for (int i = 0; i < 3; ++i) out[i] = c[i][0] * b[0] + c[i][1] * b[1] + c[i][2] * b[2];
}

// Completes the unit vector u to a right-handed orthonormal frame (u, p, q).
void complete_frame(const Vec u, Vec p, Vec q) {
  int smallest = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::fabs(u[i]) < std::fabs(u[smallest])) smallest = i;
  }
  Vec e = {0.0, 0.0, 0.0};
  e[smallest] = 1.0;
  cross(u, e, p);
  unit(p);
  cross(u, p, q);
}

template <typename Matrix>
void set_identity(Matrix& R) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) R[i][j] = i == j ? 1.0f : 0.0f;
  }
}

// The best proper rotation when C has one dominant singular pair. a1 is
// the reference direction of the largest singular value, as far as the
// single-precision eigen-solver got it. The target direction b1 goes onto
// a1, and the turn about a1 is the exact optimum of the remaining plane
// problem, so a second singular value that rounding has hidden still
// counts. Everything here runs in double.
template <typename Matrix>
void fit_rank_one(const Mat c, const float a1f[3], Matrix& R) {
  Vec a1 = {a1f[0], a1f[1], a1f[2]};
  Vec b1;
  // With the second singular value below 1% of the first, each round of
  // this power iteration on C*C^T gains four digits.
  for (int round = 0; round < 4; ++round) {
    times_transposed(c, a1, b1);
    if (!unit(b1)) return;
    Vec next;
    times(c, b1, next);
    if (!unit(next)) return;
    for (int i = 0; i < 3; ++i) a1[i] = next[i];
  }
  times_transposed(c, a1, b1);
  if (!unit(b1)) return;

  // Reference frame (a1, a2, a3), target frame (b1, b2, b3), both right-handed.
  Vec a2, a3, b2, b3;
  complete_frame(a1, a2, a3);
  complete_frame(b1, b2, b3);
  // m[i][j] = A_i . C B_j; the turn phi takes b2 to cos(phi) a2 + sin(phi) a3
  // and b3 to -sin(phi) a2 + cos(phi) a3, and gains
  // cos(phi) (m22 + m33) + sin(phi) (m32 - m23).
  Vec cb2, cb3;
  times(c, b2, cb2);
  times(c, b3, cb3);
  const double phi = std::atan2(dot(a3, cb2) - dot(a2, cb3), dot(a2, cb2) + dot(a3, cb3));
  const double cs = std::cos(phi);
  const double sn = std::sin(phi);
  Vec image2, image3;
  for (int i = 0; i < 3; ++i) {
    image2[i] = cs * a2[i] + sn * a3[i];
    image3[i] = -sn * a2[i] + cs * a3[i];
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      R[i][j] = static_cast<float>(b1[i] * a1[j] + b2[i] * image2[j] + b3[i] * image3[j]);
    }
  }
}

}  // namespace

bool RotateRows(const float (*tar)[3], const float (*ref)[3], std::size_t n, float (&R)[3][3],
                float (&t)[3]) {
  bool solved = true;
  for (auto& row : R)
    for (float& v : row) v = 0.0f;
  for (float& v : t) v = 0.0f;

  // Centroids, summed in double and stored in single precision.
  double sumX[3] = {0.0, 0.0, 0.0};
  double sumY[3] = {0.0, 0.0, 0.0};
  double maxX = 0.0;
  double maxY = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    for (int i = 0; i < 3; ++i) {
      sumX[i] += tar[k][i];
      sumY[i] += ref[k][i];
      maxX = std::max(maxX, static_cast<double>(std::fabs(tar[k][i])));
      maxY = std::max(maxY, static_cast<double>(std::fabs(ref[k][i])));
    }
  }
  float mX[3] = {0.0f, 0.0f, 0.0f};
  float mY[3] = {0.0f, 0.0f, 0.0f};
  if (n > 0) {
    for (int i = 0; i < 3; ++i) {
      mX[i] = static_cast<float>(sumX[i] / static_cast<double>(n));
      mY[i] = static_cast<float>(sumY[i] / static_cast<double>(n));
    }
  }

  // Correlation C[i][j] = sum_k y_k[i] x_k[j] of the centred points, and
  // the spreads Gx, Gy. The centred coordinates stay in double: there the
  // difference of two floats neither rounds nor overflows.
  Mat c = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
  double gx = 0.0;
  double gy = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double x[3] = {tar[k][0] - static_cast<double>(mX[0]), tar[k][1] - static_cast<double>(mX[1]),
                         tar[k][2] - static_cast<double>(mX[2])};
    const double y[3] = {ref[k][0] - static_cast<double>(mY[0]), ref[k][1] - static_cast<double>(mY[1]),
                         ref[k][2] - static_cast<double>(mY[2])};
    for (int i = 0; i < 3; ++i) {
      gx += x[i] * x[i];
      gy += y[i] * y[i];
      for (int j = 0; j < 3; ++j) c[i][j] += y[i] * x[j];
    }
  }

  double cmax = 0.0;
  double cnorm2 = 0.0;
  for (const auto& row : c) {
    for (const double e : row) {
      cmax = std::max(cmax, std::fabs(e));
      cnorm2 += e * e;
    }
  }
  const double dn = static_cast<double>(n);
  const bool finite = std::isfinite(gx) && std::isfinite(gy) && std::isfinite(cnorm2);
  // One point, a set that sits in one point, or no correlation at all:
  // every rotation fits equally well, and the identity is the one taken.
  const bool pointlike = finite && (gx <= dn * (kPointSpread * maxX) * (kPointSpread * maxX) ||
                                    gy <= dn * (kPointSpread * maxY) * (kPointSpread * maxY) ||
                                    cnorm2 <= kNoCorrelation * kNoCorrelation * gx * gy);

  if (pointlike) {
    set_identity(R);
  } else {
    // Scale C by a power of two to a largest element in [0.5, 1): the
    // rotation is unchanged, rounding is untouched, and C*C^T stays within
    // single precision for any coordinates.
    if (finite && cmax > 0.0) {
      int e = 0;
      std::frexp(cmax, &e);
      for (auto& row : c) {
        for (double& v : row) v = std::ldexp(v, -e);
      }
    }
    float cf[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) cf[i][j] = static_cast<float>(c[i][j]);
    }
    float s[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        s[i][j] = static_cast<float>(static_cast<double>(cf[i][0]) * cf[j][0] +
                                     static_cast<double>(cf[i][1]) * cf[j][1] +
                                     static_cast<double>(cf[i][2]) * cf[j][2]);
      }
    }
    float vectors[3][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    float values[3] = {0.0f, 0.0f, 0.0f};
    if (diagonalize_symmetric_quiet(s, vectors, values) == 0) {
      // Only non-finite coordinates get here; R is marked as no rotation.
      solved = false;
      for (auto& row : R)
        for (float& v : row) v = std::numeric_limits<float>::quiet_NaN();
    } else if (!(static_cast<double>(values[1]) > kRankOneRatio * values[0])) {
      set_identity(R);
      fit_rank_one(c, vectors[0], R);
    } else {
      const float* a1 = vectors[0];
      const float* a2 = vectors[1];
      float a3[3];
      float b1[3];
      float b2[3];
      float b3[3];
      auto cross_f = [](const float* u, const float* v, float* out) {
        out[0] = u[1] * v[2] - u[2] * v[1];
        out[1] = u[2] * v[0] - u[0] * v[2];
        out[2] = u[0] * v[1] - u[1] * v[0];
      };
      // b = C^T a scaled to unit length. No zero test: the rank test above
      // keeps |C^T a2| at 1% of |C^T a1| or more.
      auto to_target = [&cf](const float* a, float* b) {
        for (int i = 0; i < 3; ++i) b[i] = cf[0][i] * a[0] + cf[1][i] * a[1] + cf[2][i] * a[2];
        const float scale = 1.0f / std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        for (int i = 0; i < 3; ++i) b[i] *= scale;
      };
      cross_f(a1, a2, a3);
      to_target(a1, b1);
      to_target(a2, b2);
      cross_f(b1, b2, b3);
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          float r = 0.0f;
          r += b1[i] * a1[j];
          r += b2[i] * a2[j];
          r += b3[i] * a3[j];
          R[i][j] = r;
        }
      }
    }
  }

  // The reference centroid minus the moved target centroid.
  for (int j = 0; j < 3; ++j) {
    const double moved = static_cast<double>(mX[0]) * R[0][j] + static_cast<double>(mX[1]) * R[1][j] +
                         static_cast<double>(mX[2]) * R[2][j];
    t[j] = static_cast<float>(static_cast<double>(mY[j]) - moved);
  }
  return solved;
}

void RotateCoor(const CoordSet& tar, const CoordSet& ref, std::vector<std::vector<float>>& R,
                std::vector<float>& t) {
  const std::size_t n = tar.size();
  std::vector<float> flat(6 * n);
  for (std::size_t k = 0; k < n; ++k) {
    for (int i = 0; i < 3; ++i) {
      flat[3 * k + static_cast<std::size_t>(i)] = tar[k][static_cast<std::size_t>(i)];
      flat[3 * (n + k) + static_cast<std::size_t>(i)] = ref[k][static_cast<std::size_t>(i)];
    }
  }
  const auto* rows = reinterpret_cast<const float(*)[3]>(flat.data());
  float r[3][3];
  float shift[3];
  if (!RotateRows(rows, rows + n, n, r, shift)) {
    std::printf("Too many iterations in jacobi3\n");
    std::printf("convergence failed\n");
  }
  R.assign(3, std::vector<float>(3, 0.0f));
  t.assign(3, 0.0f);
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) R[i][j] = r[i][j];
    t[i] = shift[i];
  }
}
