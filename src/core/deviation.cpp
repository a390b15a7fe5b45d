// Fit-atom rules, per-residue deviations with symmetric side-chain
// namings resolved, and the local fit around each mutation.
#include "core/deviation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/deviation_internal.h"
#include "core/first_four_internal.h"
#include "core/superpose.h"

namespace quorel {
namespace {

// A name as the word its eight bytes make (text and size): equal names,
// equal words.
std::uint64_t Key(const Name& name) {
  std::uint64_t key = 0;
  static_assert(sizeof key == sizeof name, "a name is one word");
  std::memcpy(&key, &name, sizeof key);
  return key;
}

const Name kBackbone[] = {"N", "CA", "C", "O"};
constexpr int kCAOfBackbone = 1;

// The heavy atoms of one reference residue by name, reused from pair to
// pair (grown, never shrunk).
struct HeavyNames {
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> atoms;
};

// Writes the pairs of heavy atoms residues t and r both have by name to
// ta and ra (room for the target residue's atoms) and gives their count:
// each heavy target atom in order with the reference residue's first heavy
// atom of its name. backbone[n]: the position in ta and ra of the pair
// named kBackbone[n] (the first of the target's atoms so named), -1 when
// there is none.
std::size_t MatchHeavy(const Structure& target, std::size_t t, const Structure& reference, std::size_t r,
                       HeavyNames& names, std::uint32_t* ta, std::uint32_t* ra, std::int64_t backbone[4]) {
  static const std::uint64_t kBackboneKeys[4] = {Key(kBackbone[0]), Key(kBackbone[1]), Key(kBackbone[2]),
                                                 Key(kBackbone[3])};
  const Residue& rr = reference.residues[r];
  // One key more: the sentinel that ends each search.
  if (names.keys.size() < rr.atom_count() + 1) {
    names.keys.resize(rr.atom_count() + 1);
    names.atoms.resize(rr.atom_count() + 1);
  }
  std::uint64_t* const keys = names.keys.data();
  std::uint32_t* const atoms = names.atoms.data();
  std::size_t count = 0;
  for (std::uint32_t a = rr.atom_begin; a < rr.atom_end; ++a) {
    if (reference.atoms[a].is_hydrogen()) continue;
    keys[count] = Key(reference.atoms[a].name);
    atoms[count++] = a;
  }
  for (int n = 0; n < 4; ++n) backbone[n] = -1;
  const Residue& tr = target.residues[t];
  std::size_t pairs = 0;
  for (std::uint32_t a = tr.atom_begin; a < tr.atom_end; ++a) {
    if (target.atoms[a].is_hydrogen()) continue;
    const std::uint64_t key = Key(target.atoms[a].name);
    keys[count] = key;
    std::size_t i = 0;
    while (keys[i] != key) ++i;
    if (i == count) continue;
    for (int n = 0; n < 4; ++n)
      if (backbone[n] < 0 && key == kBackboneKeys[n]) backbone[n] = static_cast<std::int64_t>(pairs);
    ta[pairs] = a;
    ra[pairs++] = atoms[i];
  }
  return pairs;
}

// The backbone rule's pairs of t and r alone (only CA's for kCA), as
// MatchHeavy and WriteRule give them: per name in the rule's order, the
// target's first heavy atom of that name with the reference's first.
std::size_t MatchBackbone(const Structure& target, std::size_t t, const Structure& reference, std::size_t r,
                          FitAtoms rule, std::uint32_t* ta, std::uint32_t* ra) {
  const auto first = [](const Structure& s, std::size_t residue, std::uint64_t key) -> std::int64_t {
    const Residue& res = s.residues[residue];
    for (std::uint32_t a = res.atom_begin; a < res.atom_end; ++a)
      if (Key(s.atoms[a].name) == key && !s.atoms[a].is_hydrogen()) return a;
    return -1;
  };
  const int from = rule == FitAtoms::kCA ? kCAOfBackbone : 0;
  const int to = rule == FitAtoms::kCA ? kCAOfBackbone + 1 : 4;
  std::size_t count = 0;
  for (int n = from; n < to; ++n) {
    const std::uint64_t key = Key(kBackbone[n]);
    const std::int64_t a = first(target, t, key);
    if (a < 0) continue;
    const std::int64_t b = first(reference, r, key);
    if (b < 0) continue;
    ta[count] = static_cast<std::uint32_t>(a);
    ra[count++] = static_cast<std::uint32_t>(b);
  }
  return count;
}

// Writes the rule's pairs of t and r to ta and ra (room for the target
// residue's atoms) and gives their count: from their n heavy pairs ht,
// hr (MatchHeavy) but for kFirstFour.
std::size_t WriteRule(const Structure& target, std::size_t t, const Structure& reference, std::size_t r,
                      FitAtoms rule, const std::uint32_t* ht, const std::uint32_t* hr, std::size_t n,
                      const std::int64_t backbone[4], std::uint32_t* ta, std::uint32_t* ra) {
  std::size_t count = 0;
  const auto take = [&](std::int64_t at) {
    if (at < 0) return;
    ta[count] = ht[at];
    ra[count++] = hr[at];
  };
  switch (rule) {
    case FitAtoms::kBackbone:
      for (int k = 0; k < 4; ++k) take(backbone[k]);
      break;
    case FitAtoms::kCA:
      take(backbone[kCAOfBackbone]);
      break;
    case FitAtoms::kHeavy:
      std::copy(ht, ht + n, ta);
      std::copy(hr, hr + n, ra);
      count = n;
      break;
    case FitAtoms::kFirstFour:
      FirstFourHydrogensSkipped(target, target.residues[t], reference, reference.residues[r],
                                [&](std::uint32_t a, std::uint32_t b) {
                                  ta[count] = a;
                                  ra[count++] = b;
                                });
      break;
  }
  return count;
}

double rmsd_of(const std::vector<Vec3>& moved_target, const Structure& reference,
               const std::vector<std::uint32_t>& ta, const std::vector<std::uint32_t>& ra,
               PairAtoms::Span s) {
  if (s.size() == 0) return kNaN;
  double sum = 0.0;
  for (std::size_t i = s.begin; i < s.end; ++i)
    sum += distance_sq(moved_target[ta[i]], reference.coords[ra[i]]);
  return std::sqrt(sum / static_cast<double>(s.size()));
}

double rmsd_of(const Transform& motion, const Structure& target, const Structure& reference,
               const std::vector<std::uint32_t>& ta, const std::vector<std::uint32_t>& ra,
               PairAtoms::Span s) {
  if (s.size() == 0) return kNaN;
  double sum = 0.0;
  for (std::size_t i = s.begin; i < s.end; ++i)
    sum += distance_sq(motion.apply(target.coords[ta[i]]), reference.coords[ra[i]]);
  return std::sqrt(sum / static_cast<double>(s.size()));
}

// The position of the pair whose target atom is named name among the
// heavy pairs s (the first so named), -1 when none is.
std::int64_t find_pair(const Structure& target, const std::vector<std::uint32_t>& ht, PairAtoms::Span s,
                       const Name& name) {
  for (std::size_t i = s.begin; i < s.end; ++i)
    if (target.atoms[ht[i]].name == name) return static_cast<std::int64_t>(i);
  return -1;
}

// RMSD over the heavy atoms both residues have by name; for residues of
// one type, each symmetric group takes the naming with the smaller sum.
// A group is resolved only when all its atoms are on both sides, so the
// atom set is the same under either naming.
double heavy_rmsd(const Structure& target, const std::vector<Vec3>& moved_target, std::size_t t,
                  const Structure& reference, std::size_t r, const PairAtoms& atoms, PairAtoms::Span s) {
  if (s.size() == 0) return kNaN;
  const std::vector<std::uint32_t>& ht = atoms.heavy_target;
  const std::vector<std::uint32_t>& hr = atoms.heavy_reference;
  double sum = 0.0;
  for (std::size_t i = s.begin; i < s.end; ++i)
    sum += distance_sq(moved_target[ht[i]], reference.coords[hr[i]]);

  const Name& type = target.residues[t].name;
  if (type != reference.residues[r].name) return std::sqrt(sum / static_cast<double>(s.size()));
  for (const SymmetricGroup& g : SymmetricGroups()) {
    if (type != g.residue) continue;
    // A group's atoms on both sides are the pairs of their names.
    std::int64_t a[2], b[2];
    bool complete = true;
    for (int i = 0; i < g.size && complete; ++i) {
      a[i] = find_pair(target, ht, s, g.a[i]);
      b[i] = find_pair(target, ht, s, g.b[i]);
      complete = a[i] >= 0 && b[i] >= 0;
    }
    if (!complete) continue;
    double as_named = 0.0, swapped = 0.0;
    for (int i = 0; i < g.size; ++i) {
      const auto ai = static_cast<std::size_t>(a[i]), bi = static_cast<std::size_t>(b[i]);
      const Vec3 &pa = moved_target[ht[ai]], &pb = moved_target[ht[bi]];
      const Vec3 &qa = reference.coords[hr[ai]], &qb = reference.coords[hr[bi]];
      as_named += distance_sq(pa, qa) + distance_sq(pb, qb);
      swapped += distance_sq(pa, qb) + distance_sq(pb, qa);
    }
    if (swapped < as_named) sum += swapped - as_named;
  }
  // The exchange can only lower the sum; rounding must not push it below 0.
  return std::sqrt(std::fmax(sum, 0.0) / static_cast<double>(s.size()));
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
  const std::size_t room = target.residues[t].atom_count();
  HeavyNames names;
  std::vector<std::uint32_t> ht(room), hr(room);
  std::int64_t backbone[4] = {-1, -1, -1, -1};
  const std::size_t n = rule == FitAtoms::kFirstFour
                            ? 0
                            : MatchHeavy(target, t, reference, r, names, ht.data(), hr.data(), backbone);
  const std::size_t at = target_atoms.size();
  target_atoms.resize(at + room);
  reference_atoms.resize(reference_atoms.size() + room);
  const std::size_t count = WriteRule(target, t, reference, r, rule, ht.data(), hr.data(), n, backbone,
                                      target_atoms.data() + at, reference_atoms.data() + at);
  target_atoms.resize(at + count);
  reference_atoms.resize(at + count);
}

PairAtoms MatchPairAtoms(const Structure& target, const Structure& reference,
                         const std::vector<ResiduePair>& columns, FitAtoms rule, bool heavy) {
  PairAtoms out;
  out.heavy.resize(columns.size());
  out.fit.resize(columns.size());
  out.ca.assign(columns.size(), -1);
  // Room for every atom of the aligned target residues, cut to what is
  // taken at the end: no rule takes more pairs of a residue than it has
  // atoms.
  std::size_t room = 0;
  for (const ResiduePair& c : columns)
    if (c.aligned) room += target.residues[static_cast<std::size_t>(c.target)].atom_count();
  if (!heavy && (rule == FitAtoms::kBackbone || rule == FitAtoms::kCA)) {
    // The fit's few names looked up alone, not every heavy atom matched.
    out.fit_target.resize(room);
    out.fit_reference.resize(room);
    std::uint32_t end = 0;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const ResiduePair& c = columns[k];
      if (!c.aligned) continue;
      const std::size_t f = MatchBackbone(target, static_cast<std::size_t>(c.target), reference,
                                          static_cast<std::size_t>(c.reference), rule,
                                          out.fit_target.data() + end, out.fit_reference.data() + end);
      out.fit[k] = {end, end + static_cast<std::uint32_t>(f)};
      end += static_cast<std::uint32_t>(f);
    }
    out.fit_target.resize(end);
    out.fit_reference.resize(end);
    return out;
  }
  out.heavy_target.resize(room);
  out.heavy_reference.resize(room);
  out.fit_target.resize(room);
  out.fit_reference.resize(room);
  HeavyNames names;
  std::uint32_t heavy_end = 0, fit_end = 0;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const ResiduePair& c = columns[k];
    if (!c.aligned) continue;
    const auto t = static_cast<std::size_t>(c.target);
    const auto r = static_cast<std::size_t>(c.reference);
    std::int64_t backbone[4];
    const std::uint32_t* const ht = out.heavy_target.data() + heavy_end;
    const std::uint32_t* const hr = out.heavy_reference.data() + heavy_end;
    const std::size_t n = MatchHeavy(target, t, reference, r, names, out.heavy_target.data() + heavy_end,
                                     out.heavy_reference.data() + heavy_end, backbone);
    out.heavy[k] = {heavy_end, heavy_end + static_cast<std::uint32_t>(n)};
    if (backbone[kCAOfBackbone] >= 0) out.ca[k] = heavy_end + backbone[kCAOfBackbone];
    heavy_end += static_cast<std::uint32_t>(n);
    const std::size_t f = WriteRule(target, t, reference, r, rule, ht, hr, n, backbone,
                                    out.fit_target.data() + fit_end, out.fit_reference.data() + fit_end);
    out.fit[k] = {fit_end, fit_end + static_cast<std::uint32_t>(f)};
    fit_end += static_cast<std::uint32_t>(f);
  }
  out.heavy_target.resize(heavy_end);
  out.heavy_reference.resize(heavy_end);
  out.fit_target.resize(fit_end);
  out.fit_reference.resize(fit_end);
  return out;
}

void FillDeviations(const std::vector<Vec3>& moved_target, const Structure& target,
                    const Structure& reference, const PairAtoms& atoms, std::vector<ResiduePair>& columns) {
  for (std::size_t k = 0; k < columns.size(); ++k) {
    ResiduePair& c = columns[k];
    if (!c.aligned) continue;
    const PairAtoms::Span fit = atoms.fit[k];
    c.fit_atoms = static_cast<std::int32_t>(fit.size());
    c.rmsd = rmsd_of(moved_target, reference, atoms.fit_target, atoms.fit_reference, fit);
    const std::int64_t ca = atoms.ca[k];
    c.ca_deviation = ca >= 0 ? distance(moved_target[atoms.heavy_target[static_cast<std::size_t>(ca)]],
                                        reference.coords[atoms.heavy_reference[static_cast<std::size_t>(ca)]])
                             : kNaN;
    c.heavy_rmsd = heavy_rmsd(target, moved_target, static_cast<std::size_t>(c.target), reference,
                              static_cast<std::size_t>(c.reference), atoms, atoms.heavy[k]);
  }
}

void FillDeviations(const Structure& target, const std::vector<Vec3>& moved_target,
                    const Structure& reference, FitAtoms rule, std::vector<ResiduePair>& columns) {
  FillDeviations(moved_target, target, reference, MatchPairAtoms(target, reference, columns, rule), columns);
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
                      const std::vector<ResiduePair>& columns, const PairAtoms& atoms, int window,
                      std::vector<Mutation>& mutations) {
  std::vector<std::size_t> aligned;  // column indexes of one chain pair's aligned pairs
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
    mobile.clear();
    fixed.clear();
    for (std::size_t p : w.positions) {
      const PairAtoms::Span s = atoms.fit[aligned[p]];
      for (std::size_t i = s.begin; i < s.end; ++i) {
        mobile.push_back(target.coords[atoms.fit_target[i]]);
        fixed.push_back(reference.coords[atoms.fit_reference[i]]);
      }
    }
    if (mobile.empty()) continue;
    const Superposition fit = Superpose(mobile.data(), fixed.data(), mobile.size());
    if (!fit.ok) continue;
    m.local = fit.motion;
    m.window_rmsd = fit.rmsd;
    m.local_rmsd =
        rmsd_of(fit.motion, target, reference, atoms.fit_target, atoms.fit_reference, atoms.fit[m.column]);
  }
}

void ComputeLocalFits(const Structure& target, const Structure& reference,
                      const std::vector<ResiduePair>& columns, FitAtoms rule, int window,
                      std::vector<Mutation>& mutations) {
  ComputeLocalFits(target, reference, columns, MatchPairAtoms(target, reference, columns, rule), window,
                   mutations);
}

}  // namespace quorel
