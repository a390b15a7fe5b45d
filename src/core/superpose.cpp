// Least-squares superposition by the unit-quaternion method: the optimal
// rotation is the quaternion of the largest eigenvalue of a symmetric 4x4
// matrix built from the correlation of the centred sets, found here with
// a cyclic Jacobi solver. A quaternion always gives a proper rotation, so
// no reflection can come out.
#include "core/superpose.h"

#include <cmath>
#include <limits>

namespace quorel {
namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Eigen-decomposition of a symmetric 4x4 matrix a (destroyed: its diagonal
// ends as the eigenvalues). Column j of v is the eigenvector of a[j][j].
void jacobi4(double a[4][4], double v[4][4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) v[i][j] = i == j ? 1.0 : 0.0;
  for (int sweep = 0; sweep < 64; ++sweep) {
    double off = 0.0, total = 0.0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        total += a[i][j] * a[i][j];
        if (i != j) off += a[i][j] * a[i][j];
      }
    // Converged well below the rounding of the largest entries.
    if (off <= 1e-36 * total) return;
    for (int p = 0; p < 3; ++p)
      for (int q = p + 1; q < 4; ++q) {
        const double apq = a[p][q];
        if (apq == 0.0) continue;
        // The plane rotation (c, s) that zeroes a[p][q]: t = tan(angle) is
        // the smaller root of t^2 + 2 theta t - 1 = 0.
        const double theta = (a[q][q] - a[p][p]) / (2.0 * apq);
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        // a <- J^T a J, columns then rows; v <- v J.
        for (int k = 0; k < 4; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 4; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        a[p][q] = a[q][p] = 0.0;
        for (int k = 0; k < 4; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
  }
}

// The rotation of the unit quaternion (w, x, y, z).
Mat3 rotation_of(double w, double x, double y, double z) {
  Mat3 r;
  r.m[0][0] = w * w + x * x - y * y - z * z;
  r.m[0][1] = 2.0 * (x * y - w * z);
  r.m[0][2] = 2.0 * (x * z + w * y);
  r.m[1][0] = 2.0 * (x * y + w * z);
  r.m[1][1] = w * w - x * x + y * y - z * z;
  r.m[1][2] = 2.0 * (y * z - w * x);
  r.m[2][0] = 2.0 * (x * z - w * y);
  r.m[2][1] = 2.0 * (y * z + w * x);
  r.m[2][2] = w * w - x * x - y * y + z * z;
  return r;
}

// The 4x4 matrix whose largest eigenvalue is the best sum of fixed .
// (R mobile) over centred pairs with correlation s.
void quaternion_matrix(const double s[3][3], double nq[4][4]) {
  const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2];
  const double syx = s[1][0], syy = s[1][1], syz = s[1][2];
  const double szx = s[2][0], szy = s[2][1], szz = s[2][2];
  const double m[4][4] = {
      {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
      {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
      {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
      {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
  };
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) nq[i][j] = m[i][j];
}

}  // namespace

void FitMoments::add(const Vec3& m, const Vec3& f) {
  n += 1.0;
  mobile += m;
  fixed += f;
  squares += m.length_sq() + f.length_sq();
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) cross[a][b] += m[a] * f[b];
}

FitMoments& FitMoments::operator+=(const FitMoments& o) {
  n += o.n;
  mobile += o.mobile;
  fixed += o.fixed;
  squares += o.squares;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) cross[a][b] += o.cross[a][b];
  return *this;
}

namespace {

// The centred correlation of summed pairs, into the quaternion matrix's
// eigen-decomposition; returns the index of the largest eigenvalue.
int SolveMoments(const FitMoments& sums, double nq[4][4], double v[4][4], Vec3& cm, Vec3& cf) {
  const double inv_n = 1.0 / sums.n;
  cm = sums.mobile * inv_n;
  cf = sums.fixed * inv_n;
  double s[3][3];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) s[a][b] = sums.cross[a][b] - sums.n * cm[a] * cf[b];
  quaternion_matrix(s, nq);
  jacobi4(nq, v);
  int best = 0;
  for (int j = 1; j < 4; ++j)
    if (nq[j][j] > nq[best][best]) best = j;
  return best;
}

}  // namespace

double FitRmsd(const FitMoments& sums) {
  if (!(sums.n > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  double nq[4][4], v[4][4];
  Vec3 cm, cf;
  const int best = SolveMoments(sums, nq, v, cm, cf);
  const double centred = sums.squares - sums.n * (cm.length_sq() + cf.length_sq());
  return std::sqrt(std::fmax(centred - 2.0 * nq[best][best], 0.0) / sums.n);
}

Transform FitMotion(const FitMoments& sums) {
  Transform out;
  if (!(sums.n > 0.0)) return out;
  double nq[4][4], v[4][4];
  Vec3 cm, cf;
  const int best = SolveMoments(sums, nq, v, cm, cf);
  const double w = v[0][best], x = v[1][best], y = v[2][best], z = v[3][best];
  const double norm = std::sqrt(w * w + x * x + y * y + z * z);
  out.R = rotation_of(w / norm, x / norm, y / norm, z / norm);
  out.t = cf - out.R * cm;
  return out;
}

Superposition Superpose(const Vec3* mobile, const Vec3* fixed, std::size_t n) {
  Superposition out;
  if (n == 0) return out;
  // One pass over the points: checked and summed.
  Vec3 cm, cf;
  for (std::size_t i = 0; i < n; ++i) {
    if (!finite(mobile[i]) || !finite(fixed[i])) return out;
    cm += mobile[i];
    cf += fixed[i];
  }
  const double inv_n = 1.0 / static_cast<double>(n);
  cm = cm * inv_n;
  cf = cf * inv_n;

  // Correlation s[a][b] = sum of centred mobile_a * fixed_b.
  double s[3][3] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 m = mobile[i] - cm, f = fixed[i] - cf;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) s[a][b] += m[a] * f[b];
  }
  const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2];
  const double syx = s[1][0], syy = s[1][1], syz = s[1][2];
  const double szx = s[2][0], szy = s[2][1], szz = s[2][2];
  // For a unit quaternion q, q^T N q is the sum of fixed . (R mobile) over
  // the centred pairs; its maximum over q is the best rotation.
  double nq[4][4] = {
      {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
      {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
      {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
      {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
  };
  double v[4][4];
  jacobi4(nq, v);
  // Ties go to the lower index, so a zero matrix (one point, or all points
  // in one place) gives the identity quaternion (1, 0, 0, 0).
  int best = 0;
  for (int j = 1; j < 4; ++j)
    if (nq[j][j] > nq[best][best]) best = j;
  double w = v[0][best], x = v[1][best], y = v[2][best], z = v[3][best];
  const double norm = std::sqrt(w * w + x * x + y * y + z * z);
  w /= norm;
  x /= norm;
  y /= norm;
  z /= norm;
  // q and -q are the same rotation; a fixed sign keeps the output the same
  // bit for bit whatever sign the solver lands on.
  if (w < 0.0) {
    w = -w;
    x = -x;
    y = -y;
    z = -z;
  }

  out.motion.R = rotation_of(w, x, y, z);
  out.motion.t = cf - out.motion.R * cm;
  if (!out.motion.is_finite()) return out;

  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += distance_sq(out.motion.apply(mobile[i]), fixed[i]);
  out.rmsd = std::sqrt(sum * inv_n);
  out.ok = std::isfinite(out.rmsd);
  return out;
}

}  // namespace quorel
