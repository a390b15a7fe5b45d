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

// Sums over point pairs from which the best fit's RMSD follows without the
// points, so that sets are scored by adding their sums. Points should be
// taken about a common origin near them: the sums cancel in the RMSD.
struct FitMoments {
  double n = 0.0;
  Vec3 mobile, fixed;       // sums of the points
  double squares = 0.0;     // sum of |mobile|^2 + |fixed|^2
  double cross[3][3] = {};  // sum of mobile_a * fixed_b

  void add(const Vec3& m, const Vec3& f);
  FitMoments& operator+=(const FitMoments& o);
};

// The RMSD of the best fit of the summed pairs (as Superpose gives it, up
// to rounding); NaN when there are none.
double FitRmsd(const FitMoments& s);
// The motion of that fit (mobile onto fixed); the identity when there are
// no pairs.
Transform FitMotion(const FitMoments& s);

}  // namespace quorel
