// Axis rotations of the geometry toolkit, all through RotationMatrixB.
#include "geometry/rotation.h"

#include <cmath>
#include <iostream>
#include <utility>

namespace {

// Reads three components from each list without checking, so callers test the sizes first. The
// result always has three, which rules out "Error 1" when it is passed on as an axis.
std::vector<float> Difference(const std::vector<float>& p, const std::vector<float>& q) {
  return {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
}

// e = a + R (e - a), leaving e with exactly three components.
void TurnEntry(const Matrix& R, const std::vector<float>& a, Coord& e) {
  // The offset is copied out before e is replaced. An entry lying exactly at a has a zero offset
  // and stays where it is.
  const float d[3] = {e[0] - a[0], e[1] - a[1], e[2] - a[2]};
  Coord moved(a.begin(), a.end());
  // R[r][3] is zero in a matrix from RotationMatrixB, so the shift comes from a alone.
  for (int r = 0; r < 3; ++r) moved[r] = d[0] * R[r][0] + d[1] * R[r][1] + d[2] * R[r][2] + R[r][3] + a[r];
  e = std::move(moved);
}

bool CheckEnds(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() == 3 && b.size() == 3) return true;
  std::cout << "Error in GroupRotation()" << std::endl;
  return false;
}

}  // namespace

bool RotationMatrixB(const std::vector<float>& axis, float angle, Matrix& R) {
  if (axis.size() != 3) {
    std::cout << "Error 1 in RotationMatrixB()" << std::endl;
    return false;
  }
  std::vector<float> u(3);
  // norm() writes into u by index, so u must already hold three components.
  if (!norm(axis, u)) {
    std::cout << "Error 2 in RotationMatrixB()" << std::endl;
    return false;
  }
  const float x = u[0], y = u[1], z = u[2];
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float t = 1.0f - c;
  // R is first touched here, after both checks, which keeps it unchanged on failure. The fourth
  // row and column stay zero apart from the corner, so the matrix carries no translation.
  R.assign(4, std::vector<float>(4, 0.0f));
  R[0][0] = t * x * x + c;
  // For axis (0, 0, 1) and a quarter turn, c = 0, s = 1 and t = 1, giving R[0][1] = 1 and R[1][0]
  // = -1; (0, 1, 0) then goes to (1, 0, 0).
  R[0][1] = t * x * y + s * z;
  R[0][2] = t * x * z - s * y;
  R[1][0] = t * x * y - s * z;
  R[1][1] = t * y * y + c;
  R[1][2] = t * y * z + s * x;
  R[2][0] = t * x * z + s * y;
  R[2][1] = t * y * z - s * x;
  R[2][2] = t * z * z + c;
  R[3][3] = 1.0f;
  return true;
}

bool CoordinateRotation(const std::vector<float>& point, const std::vector<float>& axis, float angle,
                        std::vector<float>& out) {
  if (point.size() != 3) {
    std::cout << "Error in CoordinateRotation()" << std::endl;
    return false;
  }
  Matrix R;
  if (!RotationMatrixB(axis, DegToRad(angle), R)) return false;
  // The fourth component matches the four-wide rows; MatrixTimesTransVector refuses a vector of
  // three.
  const std::vector<float> q = {point[0], point[1], point[2], 1.0f};
  std::vector<float> turned;
  if (!MatrixTimesTransVector(R, q, turned)) return false;
  turned.pop_back();
  out = std::move(turned);
  return true;
}

bool CoordinateRotation(const std::vector<float>& point, const std::vector<float>& a,
                        const std::vector<float>& b, float angle, std::vector<float>& out) {
  if (point.size() != 3 || a.size() != 3 || b.size() != 3) {
    std::cout << "Error in CoordinateRotation()" << std::endl;
    return false;
  }
  Matrix R;
  // The axis runs from a to b, so swapping the ends reverses the turn. Ends closer than 0.01 fail
  // in norm().
  if (!RotationMatrixB(Difference(b, a), DegToRad(angle), R)) return false;
  std::vector<float> q = Difference(point, a);
  q.push_back(1.0f);
  std::vector<float> turned;
  if (!MatrixTimesTransVector(R, q, turned)) return false;
  // With a = (1, 0, 0), b = (1, 0, 1), 90 degrees and point (2, 0, 0), the offset (1, 0, 0) turns
  // to (0, -1, 0) and out is (1, -1, 0).
  out = {turned[0] + a[0], turned[1] + a[1], turned[2] + a[2]};
  return true;
}

bool GroupRotation(const std::vector<float>& a, const std::vector<float>& b, float angle, CoordSet& coords) {
  if (!CheckEnds(a, b)) return false;
  for (const Coord& e : coords) {
    if (e.size() < 3) {
      std::cout << "Error in GroupRotation()" << std::endl;
      return false;
    }
  }
  Matrix R;
  // One matrix is built before anything moves and serves the whole set; a degenerate axis fails
  // here, even for an empty set.
  if (!RotationMatrixB(Difference(b, a), DegToRad(angle), R)) return false;
  for (Coord& e : coords) TurnEntry(R, a, e);
  return true;
}

bool GroupRotation(const std::vector<float>& a, const std::vector<float>& b, float angle, CoordSet& coords,
                   const std::vector<std::int16_t>& indices) {
  if (!CheckEnds(a, b)) return false;
  // Every index is checked before the first entry moves, so a bad list
  // leaves the set as it was.
  for (std::int16_t k : indices) {
    // The sign test comes first because the cast would turn a negative index into a huge one, and
    // the range test guards the element access after it.
    if (k < 0 || static_cast<std::size_t>(k) >= coords.size() ||
        coords[static_cast<std::size_t>(k)].size() < 3) {
      std::cout << "Error in GroupRotation()" << std::endl;
      return false;
    }
  }
  Matrix R;
  if (!RotationMatrixB(Difference(b, a), DegToRad(angle), R)) return false;
  for (std::int16_t k : indices) TurnEntry(R, a, coords[static_cast<std::size_t>(k)]);
  return true;
}
