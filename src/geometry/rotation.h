// Rotations about an axis through the origin or about the line through two
// points, for single points and for coordinate sets. Angles of
// RotationMatrixB are in radians; the others take degrees.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/vecmat.h"
#include "model/resunit.h"

// 4x4 homogeneous rotation about axis (any length of at least 0.01) by
// angle radians, meant to be applied as R * (x, y, z, 1). It is the
// transpose of the usual right-handed matrix: a positive angle turns
// clockwise seen from the axis tip, so +90 degrees about (0, 0, 1) takes
// (1, 0, 0) to (0, -1, 0). On failure R is unchanged and false is returned
// after "Error 1 in RotationMatrixB()" (axis not of three floats) or the
// norm() message and "Error 2 in RotationMatrixB()" (axis too short).
bool RotationMatrixB(const std::vector<float>& axis, float angle, Matrix& R);

// Turns point about axis (through the origin) by angle degrees, in the
// sense of RotationMatrixB; out receives the three rotated coordinates.
// A point not of three floats prints "Error in CoordinateRotation()".
// Returns false with out unchanged on any failure.
bool CoordinateRotation(const std::vector<float>& point, const std::vector<float>& axis, float angle,
                        std::vector<float>& out);

// Turns point about the line from a to b (through a) by angle degrees:
// out = a + R (point - a). point, a and b must hold three floats each.
bool CoordinateRotation(const std::vector<float>& point, const std::vector<float>& a,
                        const std::vector<float>& b, float angle, std::vector<float>& out);

// Turns every entry of coords about the line from a to b by angle degrees;
// each moved entry holds exactly three components afterwards. Prints
// "Error in GroupRotation()" and returns false with nothing moved when a or
// b is not of three floats or an entry holds fewer than three components.
bool GroupRotation(const std::vector<float>& a, const std::vector<float>& b, float angle, CoordSet& coords);

// As above for the entries coords[indices[k]], in list order (an index
// listed twice is turned twice). An index outside coords is refused like a
// short entry, before anything moves.
bool GroupRotation(const std::vector<float>& a, const std::vector<float>& b, float angle, CoordSet& coords,
                   const std::vector<std::int16_t>& indices);
