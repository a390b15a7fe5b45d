// Small value types of the engine's geometry: a point, a 3x3 matrix and a
// rigid motion x' = R x + t on column vectors.
#pragma once

#include <cmath>

namespace quorel {

// Points, 3x3 matrices and rigid motions as plain values, computed in double precision. A default
// Vec3 is zero, so it can start a running sum, and a default Mat3 is the identity, so a default
// Transform leaves points where they are. Transform builds on the other two: its matrix turns a
// point, then its vector shifts it.
struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;

  // Indices run 0 to 2; whatever is neither 0 nor 1 reads z.
  constexpr double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
  double& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
  constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
  Vec3& operator+=(const Vec3& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  constexpr double dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  // Right-handed and order-sensitive: (1,0,0) x (0,1,0) gives (0,0,1), and swapping the operands
  // flips the sign.
  constexpr Vec3 cross(const Vec3& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  constexpr double length_sq() const { return dot(*this); }
  double length() const { return std::sqrt(length_sq()); }
  // Exact comparison without tolerance; a NaN coordinate makes a point unequal even to itself.
  constexpr bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
};

// Skips the square root, so compare it with a squared cutoff.
inline double distance_sq(const Vec3& a, const Vec3& b) { return (a - b).length_sq(); }
inline double distance(const Vec3& a, const Vec3& b) { return (a - b).length(); }

// Row-major: m[r][c].
struct Mat3 {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  constexpr Vec3 operator*(const Vec3& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
  // For a rotation this is also the inverse.
  constexpr Mat3 transposed() const {
    Mat3 t;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) t.m[r][c] = m[c][r];
    return t;
  }
  // In the product o acts first: (A * B) * v equals A * (B * v) up to rounding.
  constexpr Mat3 operator*(const Mat3& o) const {
    Mat3 p;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) p.m[r][c] = m[r][0] * o.m[0][c] + m[r][1] * o.m[1][c] + m[r][2] * o.m[2][c];
    return p;
  }
  // Expanded along the first row; +1 for a proper rotation, -1 for one with a reflection.
  constexpr double determinant() const {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  }
};

// x' = R x + t. The console program's row form (p' = p R + t) is the
// transpose of R here.
struct Transform {
  Mat3 R;
  Vec3 t;

  constexpr Vec3 apply(const Vec3& x) const { return R * x + t; }
  // Superpose relies on this to reject a motion whose sums overflowed.
  bool is_finite() const {
    for (const auto& row : R.m)
      for (double v : row)
        if (!std::isfinite(v)) return false;
    return std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z);
  }
};

}  // namespace quorel
