/*
 * Checks jacobi3 and diagonalize_symmetric on 3x3 single-precision matrices, mostly by testing A*v
 * = d*v in double, so random input needs no reference eigenvectors. The residuals are formed from
 * a separate copy of the matrix, because jacobi3 overwrites part of its input. Its eigenvectors
 * are read as columns with unsorted values, while those of diagonalize_symmetric are read as rows
 * with falling values. Failure means a return of 0 plus printed text, which is captured and
 * compared whole.
 */
#include "fit/eigen3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

struct Sym {
  std::string name;
  float upper[6];  // a00 a01 a02 a11 a12 a22
};

// Fills the diagonal and upper triangle; the lower triangle gets a
// not-a-number sentinel, so any read of it would poison the result.
void Fill(const Sym& m, float a[3][3]) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  a[0][0] = m.upper[0];
  a[0][1] = m.upper[1];
  a[0][2] = m.upper[2];
  a[1][1] = m.upper[3];
  a[1][2] = m.upper[4];
  a[2][2] = m.upper[5];
  a[1][0] = a[2][0] = a[2][1] = nan;
}

// Serves both triangles from the six stored numbers: (2,0) and (0,2) both map to slot 2.
double Entry(const Sym& m, int r, int c) {
  static const int kSlot[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
  return m.upper[kSlot[r][c]];
}

std::vector<Sym> Matrices() {
  // ones_block has eigenvalues 0, 2 and 5, so it is singular. double_eigenvalue has 4, 1 and 1,
  // where the eigenvectors of the repeated value are not unique, so only their properties can be
  // tested.
  std::vector<Sym> cases = {
      {"diagonal", {4, 0, 0, -2, 0, 7}},
      {"zero", {0, 0, 0, 0, 0, 0}},
      {"ones_block", {1, 1, 0, 1, 0, 5}},
      {"double_eigenvalue", {2, 1, 1, 2, 1, 2}},
      {"large_offdiagonal", {1e-3f, 50, -30, 2e-3f, 20, -1e-3f}},
      {"wide_range", {1e6f, 1, 0.5f, 1e-3f, 1e-4f, 1}},
      {"negative_definite", {-5, 1, 2, -6, 0.5f, -9}},
  };
  std::mt19937 gen(20240601);
  std::uniform_real_distribution<float> u(-10.0f, 10.0f);
  for (int i = 0; i < 40; ++i) {
    Sym s{"random" + std::to_string(i), {}};
    for (float& e : s.upper) e = u(gen);
    cases.push_back(s);
  }
  return cases;
}

TEST(Jacobi3, EigenpairsOrthonormalAndInputUpperZeroed) {
  for (const Sym& m : Matrices()) {
    SCOPED_TRACE(m.name);
    float a[3][3];
    Fill(m, a);
    float d[3];
    float v[3][3];
    // A negative start makes the check below fail if jacobi3 leaves nrot unset.
    int nrot = -1;
    ASSERT_EQ(jacobi3(a, d, v, nrot), 1);
    EXPECT_GE(nrot, 0);

    double scale = 0.0;
    for (const float e : m.upper) scale = std::max(scale, std::fabs(static_cast<double>(e)));
    // The residual grows with the matrix, so the tolerance is relative to the largest entry: 10
    // for wide_range (1e6), 5e-4 for large_offdiagonal (50). The floor leaves the zero matrix a
    // tolerance of 1e-35.
    const double tol = 1e-5 * std::max(scale, 1e-30);
    for (int k = 0; k < 3; ++k) {
      for (int r = 0; r < 3; ++r) {
        double av = 0.0;
        for (int c = 0; c < 3; ++c) av += Entry(m, r, c) * v[c][k];
        EXPECT_NEAR(av, d[k] * static_cast<double>(v[r][k]), tol) << "column " << k << " row " << r;
      }
      for (int l = 0; l < 3; ++l) {
        double dotkl = 0.0;
        for (int r = 0; r < 3; ++r) dotkl += static_cast<double>(v[r][k]) * v[r][l];
        EXPECT_NEAR(dotkl, k == l ? 1.0 : 0.0, 1e-6) << "columns " << k << ", " << l;
      }
    }
    // Exact comparisons: the entries above the diagonal must end as true zeros, the diagonal must
    // be untouched because the eigenvalues go to d, and the sentinels must survive, which shows
    // the lower triangle is not written either.
    EXPECT_EQ(a[0][1], 0.0f);
    EXPECT_EQ(a[0][2], 0.0f);
    EXPECT_EQ(a[1][2], 0.0f);
    EXPECT_EQ(a[0][0], m.upper[0]);
    EXPECT_EQ(a[1][1], m.upper[3]);
    EXPECT_EQ(a[2][2], m.upper[5]);
    EXPECT_TRUE(std::isnan(a[1][0]) && std::isnan(a[2][0]) && std::isnan(a[2][1]));
  }
}

TEST(Jacobi3, DiagonalMatrixNeedsNoRotation) {
  float a[3][3] = {{4, 0, 0}, {0, -2, 0}, {0, 0, 7}};
  float d[3];
  float v[3][3];
  int nrot = -1;
  ASSERT_EQ(jacobi3(a, d, v, nrot), 1);
  EXPECT_EQ(nrot, 0);
  // The values keep their diagonal positions; jacobi3 does not sort.
  EXPECT_EQ(d[0], 4.0f);
  EXPECT_EQ(d[1], -2.0f);
  EXPECT_EQ(d[2], 7.0f);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(v[r][c], r == c ? 1.0f : 0.0f);
  }
}

// A NaN compares equal to nothing, so the solver cannot see convergence and has to stop at its
// iteration limit.
TEST(Jacobi3, NotANumberAboveDiagonalFailsAfterFiftySweeps) {
  float a[3][3] = {{1, std::numeric_limits<float>::quiet_NaN(), 0}, {0, 2, 1}, {0, 0, 3}};
  float d[3];
  float v[3][3];
  int nrot = 0;
  int ok = 1;
  const std::string out = quorel_test::CaptureOutput([&] { ok = jacobi3(a, d, v, nrot); });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(out, "Too many iterations in jacobi3\n");
}

struct Sorted {
  std::string name;
  float a[3][3];
  float values[3];
  float rows[3][3];  // expected up to sign
};

// Equal values have a fixed order that callers can see. diag_tie expects axis 1 before axis 0, but
// the threefold tie of the zero matrix expects axes 2, 0, 1, not a full reversal.
TEST(DiagonalizeSymmetric, SortsByDecreasingValueWithTiesHigherIndexFirst) {
  const float h = 1.0f / std::sqrt(2.0f);
  const std::vector<Sorted> cases = {
      {"zero", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
      {"diag_1_3_2", {{1, 0, 0}, {0, 3, 0}, {0, 0, 2}}, {3, 2, 1}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
      {"diag_tie", {{5, 0, 0}, {0, 5, 0}, {0, 0, 1}}, {5, 5, 1}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}},
      {"ones_block", {{1, 1, 0}, {1, 1, 0}, {0, 0, 5}}, {5, 2, 0}, {{0, 0, 1}, {h, h, 0}, {h, -h, 0}}},
  };
  for (Sorted c : cases) {
    SCOPED_TRACE(c.name);
    float vectors[3][3];
    float values[3];
    std::string out =
        quorel_test::CaptureOutput([&] { ASSERT_EQ(diagonalize_symmetric(c.a, vectors, values), 1); });
    EXPECT_EQ(out, "");
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(values[i], c.values[i], 1e-6f) << "value " << i;
      // Eigenvectors are fixed up to sign: compare |row . expected| with 1.
      double dot = 0.0;
      for (int j = 0; j < 3; ++j) dot += static_cast<double>(vectors[i][j]) * c.rows[i][j];
      EXPECT_NEAR(std::fabs(dot), 1.0, 1e-6) << "row " << i;
    }
  }
}

TEST(DiagonalizeSymmetric, RowsAreSortedEigenvectorsOfRandomMatrices) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  for (int n = 0; n < 50; ++n) {
    float a[3][3];
    float keep[3][3];
    for (int r = 0; r < 3; ++r) {
      // Both triangles are filled from one draw, and keep holds the matrix for the residual check
      // after a has been handed over.
      for (int c = r; c < 3; ++c) a[r][c] = a[c][r] = keep[r][c] = keep[c][r] = u(gen);
    }
    float vectors[3][3];
    float values[3];
    ASSERT_EQ(diagonalize_symmetric(a, vectors, values), 1);
    EXPECT_GE(values[0], values[1]);
    EXPECT_GE(values[1], values[2]);
    for (int k = 0; k < 3; ++k) {
      for (int r = 0; r < 3; ++r) {
        double av = 0.0;
        for (int c = 0; c < 3; ++c) av += static_cast<double>(keep[r][c]) * vectors[k][c];
        EXPECT_NEAR(av, static_cast<double>(values[k]) * vectors[k][r], 1e-5) << "matrix " << n;
      }
    }
  }
}

// The sevens are markers: on failure the output vectors must keep what the caller had in them. The
// solver's own line comes first, then the one added by diagonalize_symmetric.
TEST(DiagonalizeSymmetric, SolverFailureReportsBothLinesAndLeavesVectors) {
  float a[3][3] = {{1, 0, std::numeric_limits<float>::quiet_NaN()}, {0, 2, 1}, {0, 0, 3}};
  float vectors[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
  float values[3];
  int ok = 1;
  const std::string out = quorel_test::CaptureOutput([&] { ok = diagonalize_symmetric(a, vectors, values); });
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(out, "Too many iterations in jacobi3\nconvergence failed\n");
  for (const auto& row : vectors) {
    for (const float e : row) EXPECT_EQ(e, 7.0f);
  }
}

}  // namespace
