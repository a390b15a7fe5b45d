/*
 * Fits one structure onto another by residue pairs, repeating the fit while it discards pairs that
 * land too far from their partners. Each round gathers the atoms of the pairs still in play,
 * superposes them and measures every such pair under the new motion. The flags in the result's
 * dropped list carry the state between rounds: a flag once set is not cleared, so a pair left out
 * does not return. The loop ends with no pair over the cutoff, a fit that is not finite, or too
 * few pairs left.
 */
#include "core/prune.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/superpose.h"

namespace quorel {

namespace {

// The fit of the pairs not dropped.
Superposition FitKept(const Structure& target, const Structure& reference, const FitUnits& units,
                      const std::vector<bool>& dropped, std::vector<Vec3>& mobile, std::vector<Vec3>& fixed) {
  // The caller lends these buffers for every round, so they are emptied first; atoms of pairs
  // dropped since the last fit would otherwise stay in it.
  mobile.clear();
  fixed.clear();
  for (std::size_t p = 0; p < units.size(); ++p) {
    if (dropped[p]) continue;
    for (std::size_t a = units.begin[p]; a < units.begin[p + 1]; ++a) {
      mobile.push_back(target.coords[(*units.target_atoms)[a]]);
      fixed.push_back(reference.coords[(*units.reference_atoms)[a]]);
    }
  }
  return Superpose(mobile.data(), fixed.data(), mobile.size());
}

// Sum of squared distances of pair p's atoms under motion.
double SquaredDeviation(const Structure& target, const Structure& reference, const FitUnits& units,
                        std::size_t p, const Transform& motion) {
  double sum = 0.0;
  for (std::size_t a = units.begin[p]; a < units.begin[p + 1]; ++a) {
    const Vec3 d =
        motion.apply(target.coords[(*units.target_atoms)[a]]) - reference.coords[(*units.reference_atoms)[a]];
    sum += d.x * d.x + d.y * d.y + d.z * d.z;
  }
  return sum;
}

std::string FloorError(double cutoff, std::size_t pairs) {
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "the pruned fit at %g \xC3\x85 would keep fewer than %zu of the %zu residue pairs fitted; a "
                "larger cutoff keeps more",
                cutoff, kPruneFloor, pairs);
  return buf;
}

}  // namespace

PrunedFit FitPruned(const Structure& target, const Structure& reference, const FitUnits& units,
                    double cutoff) {
  PrunedFit out;
  const std::size_t total = units.size();
  out.dropped.assign(total, false);
  if (total < kPruneFloor) {
    out.error = FloorError(cutoff, total);
    out.too_few = true;
    return out;
  }
  std::vector<Vec3> mobile, fixed;
  std::vector<std::pair<double, std::size_t>> over;  // deviation, pair
  std::size_t left = total;
  while (true) {
    const Superposition sup = FitKept(target, reference, units, out.dropped, mobile, fixed);
    // Checked before any deviation is taken, because a NaN deviation compares false with the
    // cutoff and would pass as a good pair.
    if (!sup.ok || !sup.motion.is_finite()) {
      out.error = "the pruned fit is not finite";
      return out;
    }
    over.clear();
    for (std::size_t p = 0; p < total; ++p) {
      if (out.dropped[p]) continue;
      const double n = static_cast<double>(units.begin[p + 1] - units.begin[p]);
      const double dev = std::sqrt(SquaredDeviation(target, reference, units, p, sup.motion) / n);
      if (dev > cutoff) over.emplace_back(dev, p);
    }
    if (over.empty()) {
      out.motion = sup.motion;
      out.rmsd = sup.rmsd;
      out.kept = left;
      break;
    }
    // With 40 pairs left and 6 over, min(4, 3) drops 3; with 8 left and 1 over, both quotients are
    // 0 and the max still drops 1, so every round makes progress. The result cannot exceed
    // over.size(), which the partial sort below relies on.
    const std::size_t drop = std::max<std::size_t>(1, std::min(left / 10, over.size() / 2));
    // The inner min keeps the unsigned subtraction from wrapping. From 3 pairs even a single drop
    // fails here, before the flags change.
    if (left - std::min(drop, left) < kPruneFloor) {
      out.error = FloorError(cutoff, total);
      out.too_few = true;
      return out;
    }
    // The farthest first; among equal deviations the earlier pair.
    std::partial_sort(over.begin(), over.begin() + static_cast<std::ptrdiff_t>(drop), over.end(),
                      [](const auto& a, const auto& b) {
                        return a.first > b.first || (a.first == b.first && a.second < b.second);
                      });
    for (std::size_t i = 0; i < drop; ++i) out.dropped[over[i].second] = true;
    left -= drop;
  }
  // Dropped pairs count here too, and the division is by atoms, not pairs, so a pair with more
  // atoms weighs more.
  double sum = 0.0;
  for (std::size_t p = 0; p < total; ++p) sum += SquaredDeviation(target, reference, units, p, out.motion);
  out.rmsd_all = std::sqrt(sum / static_cast<double>(units.begin.back() - units.begin.front()));
  out.ok = true;
  return out;
}

}  // namespace quorel
