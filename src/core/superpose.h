// Least-squares superposition in double precision.
#pragma once

#include <cstddef>

#include "core/vec3.h"

namespace quorel {

struct Superposition {
  Transform motion;   // mobile onto fixed: x' = R x + t, R a proper rotation
  double rmsd = 0.0;  // over the n pairs after the motion
  bool ok = false;    // false for n == 0, non-finite input or overflowing sums
};

// The rigid motion that minimises the sum of squared distances between
// moved mobile[i] and fixed[i]. Degenerate sets (one point, all points in
// one place, points on a line) still get an optimal proper rotation: the
// identity when any rotation is as good, one of the best when several are.
// Deterministic: the same input gives the same bits.
Superposition Superpose(const Vec3* mobile, const Vec3* fixed, std::size_t n);

}  // namespace quorel
