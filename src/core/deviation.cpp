// Fit-atom rules, per-residue deviations with symmetric side-chain
// namings resolved, and the local fit around each mutation.
#include "core/deviation.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/first_four_internal.h"
#include "core/superpose.h"

namespace quorel {
namespace {

// Index of the non-hydrogen atom named name in a residue, -1 when absent.
std::int64_t find_heavy(const Structure& s, std::size_t residue, const Name& name) {
  const Residue& r = s.residues[residue];
  for (std::uint32_t a = r.atom_begin; a < r.atom_end; ++a)
    if (s.atoms[a].name == name && !s.atoms[a].is_hydrogen()) return a;
  return -1;
}

void append_by_name(const Structure& target, std::size_t t, const Structure& reference, std::size_t r,
                    const Name& name, std::vector<std::uint32_t>& target_atoms,
                    std::vector<std::uint32_t>& reference_atoms) {
  const std::int64_t ta = find_heavy(target, t, name);
  if (ta < 0) return;
  const std::int64_t ra = find_heavy(reference, r, name);
  if (ra < 0) return;
  target_atoms.push_back(static_cast<std::uint32_t>(ta));
  reference_atoms.push_back(static_cast<std::uint32_t>(ra));
}

const Name kBackbone[] = {"N", "CA", "C", "O"};
const Name& CA() { return kBackbone[1]; }

double rmsd_of(const std::vector<Vec3>& moved_target, const Structure& reference,
               const std::vector<std::uint32_t>& ta, const std::vector<std::uint32_t>& ra) {
  if (ta.empty()) return kNaN;
  double sum = 0.0;
  for (std::size_t i = 0; i < ta.size(); ++i)
    sum += distance_sq(moved_target[ta[i]], reference.coords[ra[i]]);
  return std::sqrt(sum / static_cast<double>(ta.size()));
}

double rmsd_of(const Transform& motion, const Structure& target, const Structure& reference,
               const std::vector<std::uint32_t>& ta, const std::vector<std::uint32_t>& ra) {
  if (ta.empty()) return kNaN;
  double sum = 0.0;
  for (std::size_t i = 0; i < ta.size(); ++i)
    sum += distance_sq(motion.apply(target.coords[ta[i]]), reference.coords[ra[i]]);
  return std::sqrt(sum / static_cast<double>(ta.size()));
}

// RMSD over the heavy atoms both residues have by name; for residues of
// one type, each symmetric group takes the naming with the smaller sum.
// A group is resolved only when all its atoms are on both sides, so the
// atom set is the same under either naming.
double heavy_rmsd(const Structure& target, const std::vector<Vec3>& moved_target, std::size_t t,
                  const Structure& reference, std::size_t r, std::vector<std::uint32_t>& ta,
                  std::vector<std::uint32_t>& ra) {
  ta.clear();
  ra.clear();
  AppendFitAtoms(target, t, reference, r, FitAtoms::kHeavy, ta, ra);
  if (ta.empty()) return kNaN;
  double sum = 0.0;
  for (std::size_t i = 0; i < ta.size(); ++i)
    sum += distance_sq(moved_target[ta[i]], reference.coords[ra[i]]);

  const Name& type = target.residues[t].name;
  if (type != reference.residues[r].name) return std::sqrt(sum / static_cast<double>(ta.size()));
  for (const SymmetricGroup& g : SymmetricGroups()) {
    if (type != g.residue) continue;
    std::int64_t t_a[2], t_b[2], r_a[2], r_b[2];
    bool complete = true;
    for (int i = 0; i < g.size && complete; ++i) {
      t_a[i] = find_heavy(target, t, g.a[i]);
      t_b[i] = find_heavy(target, t, g.b[i]);
      r_a[i] = find_heavy(reference, r, g.a[i]);
      r_b[i] = find_heavy(reference, r, g.b[i]);
      complete = t_a[i] >= 0 && t_b[i] >= 0 && r_a[i] >= 0 && r_b[i] >= 0;
    }
    if (!complete) continue;
    double as_named = 0.0, swapped = 0.0;
    for (int i = 0; i < g.size; ++i) {
      const Vec3 &pa = moved_target[t_a[i]], &pb = moved_target[t_b[i]];
      const Vec3 &qa = reference.coords[r_a[i]], &qb = reference.coords[r_b[i]];
      as_named += distance_sq(pa, qa) + distance_sq(pb, qb);
      swapped += distance_sq(pa, qb) + distance_sq(pb, qa);
    }
    if (swapped < as_named) sum += swapped - as_named;
  }
  // The exchange can only lower the sum; rounding must not push it below 0.
  return std::sqrt(std::fmax(sum, 0.0) / static_cast<double>(ta.size()));
}

}  // namespace

// Names made once: the rules run for every residue pair.
const std::vector<SymmetricGroup>& SymmetricGroups() {
  static const std::vector<SymmetricGroup> groups = {
      {"ASP", {"OD1"}, {"OD2"}, 1},
      {"GLU", {"OE1"}, {"OE2"}, 1},
      {"PHE", {"CD1", "CE1"}, {"CD2", "CE2"}, 2},
      {"TYR", {"CD1", "CE1"}, {"CD2", "CE2"}, 2},
      {"ARG", {"NH1"}, {"NH2"}, 1},
  };
  return groups;
}

void AppendFitAtoms(const Structure& target, std::size_t t, const Structure& reference, std::size_t r,
                    FitAtoms rule, std::vector<std::uint32_t>& target_atoms,
                    std::vector<std::uint32_t>& reference_atoms) {
  switch (rule) {
    case FitAtoms::kBackbone:
      for (const Name& name : kBackbone)
        append_by_name(target, t, reference, r, name, target_atoms, reference_atoms);
      return;
    case FitAtoms::kCA:
      append_by_name(target, t, reference, r, CA(), target_atoms, reference_atoms);
      return;
    case FitAtoms::kHeavy: {
      const Residue& tr = target.residues[t];
      for (std::uint32_t a = tr.atom_begin; a < tr.atom_end; ++a) {
        if (target.atoms[a].is_hydrogen()) continue;
        const std::int64_t ra = find_heavy(reference, r, target.atoms[a].name);
        if (ra < 0) continue;
        target_atoms.push_back(a);
        reference_atoms.push_back(static_cast<std::uint32_t>(ra));
      }
      return;
    }
    case FitAtoms::kFirstFour:
      FirstFourHydrogensSkipped(target, target.residues[t], reference, reference.residues[r],
                                [&](std::uint32_t a, std::uint32_t b) {
                                  target_atoms.push_back(a);
                                  reference_atoms.push_back(b);
                                });
      return;
  }
}

void FillDeviations(const Structure& target, const std::vector<Vec3>& moved_target,
                    const Structure& reference, FitAtoms rule, std::vector<ResiduePair>& columns) {
  std::vector<std::uint32_t> ta, ra, heavy_t, heavy_r;
  for (ResiduePair& c : columns) {
    if (!c.aligned) continue;
    const auto t = static_cast<std::size_t>(c.target);
    const auto r = static_cast<std::size_t>(c.reference);
    ta.clear();
    ra.clear();
    AppendFitAtoms(target, t, reference, r, rule, ta, ra);
    c.fit_atoms = static_cast<std::int32_t>(ta.size());
    c.rmsd = rmsd_of(moved_target, reference, ta, ra);

    const std::int64_t tca = find_heavy(target, t, CA());
    const std::int64_t rca = find_heavy(reference, r, CA());
    c.ca_deviation = tca >= 0 && rca >= 0 ? distance(moved_target[tca], reference.coords[rca]) : kNaN;
    c.heavy_rmsd = heavy_rmsd(target, moved_target, t, reference, r, heavy_t, heavy_r);
  }
}

LocalWindow SelectLocalWindow(std::size_t k, std::size_t n, int window) {
  LocalWindow w;
  if (k >= n) return w;
  const std::size_t total = window > 0 ? static_cast<std::size_t>(window) : 0;
  // An odd window's extra pair goes to the C-terminal side.
  const std::size_t left_want = total / 2;
  const std::size_t right_want = total - left_want;
  // Pairs at distance 3 or more on each side.
  const std::size_t left_room = k >= 3 ? k - 2 : 0;
  const std::size_t right_room = n - k >= 4 ? n - k - 3 : 0;
  const std::size_t left_short = left_room < left_want ? left_want - left_room : 0;
  const std::size_t right_short = right_room < right_want ? right_want - right_room : 0;
  // What one side lacks, the other takes further out, as far as it reaches.
  const std::size_t left = std::min(left_room, left_want + right_short);
  const std::size_t right = std::min(right_room, right_want + left_short);
  w.shifted = left != left_want || right != right_want;
  for (std::size_t d = left + 2; d >= 3; --d) w.positions.push_back(k - d);
  for (std::size_t d = 3; d <= right + 2; ++d) w.positions.push_back(k + d);
  return w;
}

void ComputeLocalFits(const Structure& target, const Structure& reference,
                      const std::vector<ResiduePair>& columns, FitAtoms rule, int window,
                      std::vector<Mutation>& mutations) {
  std::vector<std::size_t> aligned;  // column indexes of one chain pair's aligned pairs
  std::vector<std::uint32_t> ta, ra, own_t, own_r;
  std::vector<Vec3> mobile, fixed;
  for (Mutation& m : mutations) {
    m.local = Transform{};
    m.local_rmsd = m.window_rmsd = kNaN;
    m.window_shifted = false;
    m.window_pairs = 0;
    if (m.column >= columns.size() || !columns[m.column].aligned) continue;

    // The chain pair's columns are contiguous around the mutation's.
    const std::int32_t cp = columns[m.column].chain_pair;
    std::size_t begin = m.column, end = m.column + 1;
    while (begin > 0 && columns[begin - 1].chain_pair == cp) --begin;
    while (end < columns.size() && columns[end].chain_pair == cp) ++end;
    aligned.clear();
    std::size_t k = 0;
    for (std::size_t c = begin; c < end; ++c) {
      if (!columns[c].aligned) continue;
      if (c == m.column) k = aligned.size();
      aligned.push_back(c);
    }

    const LocalWindow w = SelectLocalWindow(k, aligned.size(), window);
    m.window_shifted = w.shifted;
    m.window_pairs = static_cast<std::int32_t>(w.positions.size());
    ta.clear();
    ra.clear();
    for (std::size_t p : w.positions) {
      const ResiduePair& c = columns[aligned[p]];
      AppendFitAtoms(target, static_cast<std::size_t>(c.target), reference,
                     static_cast<std::size_t>(c.reference), rule, ta, ra);
    }
    if (ta.empty()) continue;
    mobile.clear();
    fixed.clear();
    for (std::size_t i = 0; i < ta.size(); ++i) {
      mobile.push_back(target.coords[ta[i]]);
      fixed.push_back(reference.coords[ra[i]]);
    }
    const Superposition fit = Superpose(mobile.data(), fixed.data(), mobile.size());
    if (!fit.ok) continue;
    m.local = fit.motion;
    m.window_rmsd = fit.rmsd;

    own_t.clear();
    own_r.clear();
    const ResiduePair& mc = columns[m.column];
    AppendFitAtoms(target, static_cast<std::size_t>(mc.target), reference,
                   static_cast<std::size_t>(mc.reference), rule, own_t, own_r);
    m.local_rmsd = rmsd_of(fit.motion, target, reference, own_t, own_r);
  }
}

}  // namespace quorel
