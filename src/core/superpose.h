// Least-squares superposition in double precision.
#pragma once

#include <cstddef>

#include "core/vec3.h"

namespace quorel {

struct Superposition {
  Transform motion;   // mobile onto fixed: x' = R x + t, R a proper rotation
  double rmsd = 0.0;  // over the n pairs after the motion
  bool ok = false;    // false for n == 0 or non-finite input
};

// The rigid motion that minimises the sum of squared distances between
// moved mobile[i] and fixed[i]. Degenerate sets (one point, all points in
// one place, points on a line) still get an optimal proper rotation.
Superposition Superpose(const Vec3* mobile, const Vec3* fixed, std::size_t n);

}  // namespace quorel
