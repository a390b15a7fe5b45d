// Jacobi eigen-solver for symmetric 3x3 float matrices: cyclic plane
// rotations with a threshold strategy, written for order 3.
#include "fit/eigen3.h"

#include <cmath>
#include <cstdio>

#include "fit/eigen3_quiet.h"

namespace {

constexpr int kMaxSweeps = 50;
constexpr double kThresholdFactor = 0.2;  // divided by the order squared
constexpr long double kNegligible = 100.0L;

// One plane rotation of the pair (x, y), both read before either is written.
void rotate_pair(float& x, float& y, long double s, float tau) {
  const long double old_x = x;
  const long double old_y = y;
  x = static_cast<float>(old_x - s * (old_y + old_x * tau));
  y = static_cast<float>(old_y + s * (old_x - old_y * tau));
}

}  // namespace

int jacobi3_quiet(float a[3][3], float d[3], float v[3][3], int& nrot) {
  float b[3];
  float z[3];
  for (int p = 0; p < 3; ++p) {
    for (int q = 0; q < 3; ++q) v[p][q] = p == q ? 1.0f : 0.0f;
    b[p] = d[p] = a[p][p];
    z[p] = 0.0f;
  }
  nrot = 0;

  static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 1; sweep <= kMaxSweeps; ++sweep) {
    const long double sm = std::fabs(static_cast<long double>(a[0][1])) +
                           std::fabs(static_cast<long double>(a[0][2])) +
                           std::fabs(static_cast<long double>(a[1][2]));
    // A not-a-number sum fails this test and runs on to the sweep limit.
    if (sm == 0.0L) return 1;
    // Threshold rounded to single precision; zero once the first three
    // sweeps have removed the large elements.
    const float thresh =
        sweep < 4 ? static_cast<float>(static_cast<long double>(kThresholdFactor) * sm / 9.0L) : 0.0f;

    for (const auto& pair : kPairs) {
      const int p = pair[0];
      const int q = pair[1];
      const long double apq = a[p][q];
      const long double g = kNegligible * std::fabs(apq);
      const long double dp = std::fabs(static_cast<long double>(d[p]));
      const long double dq = std::fabs(static_cast<long double>(d[q]));
      if (sweep > 4 && dp + g == dp && dq + g == dq) {
        a[p][q] = 0.0f;
        continue;
      }
      if (!(std::fabs(apq) > thresh)) continue;

      long double h = static_cast<long double>(d[q]) - d[p];
      long double t;
      if (std::fabs(h) + g == std::fabs(h)) {
        t = apq / h;
      } else {
        // theta and the root are rounded to single precision.
        const float theta = static_cast<float>(0.5L * h / apq);
        const float root = static_cast<float>(std::sqrt(1.0L + static_cast<long double>(theta) * theta));
        t = 1.0L / (std::fabs(static_cast<long double>(theta)) + root);
        if (theta < 0.0f) t = -t;
      }
      const long double c = 1.0L / std::sqrt(t * t + 1.0L);
      const long double s = t * c;
      const float tau = static_cast<float>(s / (1.0L + c));  // rounded to single precision
      h = t * apq;
      z[p] = static_cast<float>(z[p] - h);
      z[q] = static_cast<float>(z[q] + h);
      d[p] = static_cast<float>(d[p] - h);
      d[q] = static_cast<float>(d[q] + h);
      a[p][q] = 0.0f;

      // For order 3 one other element above the diagonal shares a row or
      // column with (p, q): the pair below is that element and its partner.
      if (p == 0 && q == 1) {
        rotate_pair(a[0][2], a[1][2], s, tau);
      } else if (p == 0 && q == 2) {
        rotate_pair(a[0][1], a[1][2], s, tau);
      } else {
        rotate_pair(a[0][1], a[0][2], s, tau);
      }
      for (int j = 0; j < 3; ++j) rotate_pair(v[j][p], v[j][q], s, tau);
      ++nrot;
    }

    for (int p = 0; p < 3; ++p) {
      b[p] += z[p];
      d[p] = b[p];
      z[p] = 0.0f;
    }
  }
  return 0;
}

int jacobi3(float a[3][3], float d[3], float v[3][3], int& nrot) {
  if (jacobi3_quiet(a, d, v, nrot) != 0) return 1;
  std::printf("Too many iterations in jacobi3\n");
  return 0;
}

int diagonalize_symmetric(float matrix[3][3], float vectors[3][3], float values[3]) {
  if (diagonalize_symmetric_quiet(matrix, vectors, values) != 0) return 1;
  std::printf("Too many iterations in jacobi3\n");
  std::printf("convergence failed\n");
  return 0;
}

int diagonalize_symmetric_quiet(float matrix[3][3], float vectors[3][3], float values[3]) {
  float v[3][3];
  int nrot = 0;
  if (jacobi3_quiet(matrix, values, v, nrot) == 0) return 0;
  for (int i = 0; i < 3; ++i) {
    int k = i;
    float m = values[i];
    // >= on purpose: among equal eigenvalues the higher index comes first.
    for (int j = i + 1; j < 3; ++j) {
      if (values[j] >= m) {
        k = j;
        m = values[j];
      }
    }
    if (k != i) {
      values[k] = values[i];
      values[i] = m;
      for (int r = 0; r < 3; ++r) {
        const float tmp = v[r][i];
        v[r][i] = v[r][k];
        v[r][k] = tmp;
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) vectors[i][j] = v[j][i];
  }
  return 1;
}
