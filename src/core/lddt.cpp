#include "core/lddt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/deviation.h"

namespace quorel {
namespace {

// A reference heavy atom of a compared residue, with the target's atom of
// its name.
struct LddtAtom {
  Vec3 ref;
  Vec3 tgt;
  std::uint32_t slot = 0;   // its residue, as an index into the slots
  bool scored = true;       // takes part in the score (not a name a mutated pair lacks)
  bool has_target = false;  // the target has the atom
  bool ca = false;
};

// Sums of a set of atom pairs: pairs and thresholds kept over them.
struct Tally {
  std::uint64_t pairs = 0, kept = 0;
  void add(int k) {
    ++pairs;
    kept += static_cast<std::uint64_t>(k);
  }
  double score() const {
    return pairs == 0 ? kNaN
                      : static_cast<double>(kept) / (static_cast<double>(pairs) * std::size(kLddtThresholds));
  }
};

// The atoms sorted into cubic cells, so that the atoms near a point are
// those of a few cells around its own rather than all of them.
class CellGrid {
 public:
  // Reorders atoms by cell; order[k] is the place before of atoms[k].
  CellGrid(std::vector<LddtAtom>& atoms, double reach, std::vector<std::size_t>& order) {
    const std::size_t n = atoms.size();
    order.resize(n);
    if (n == 0) return;
    Vec3 lo = atoms[0].ref, hi = atoms[0].ref;
    for (const LddtAtom& a : atoms)
      for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], a.ref[i]);
        hi[i] = std::max(hi[i], a.ref[i]);
      }
    origin_ = lo;
    // Cells of half the reach keep the searched volume near the sphere's;
    // a sparse, spread-out structure gets larger ones, so that the cells
    // never outnumber its atoms by much.
    cell_ = reach / 2;
    const double most = 4.0 * static_cast<double>(n) + 64.0;
    while (true) {
      double cells = 1.0;
      for (int i = 0; i < 3; ++i) {
        dims_[i] = static_cast<std::int64_t>((hi[i] - lo[i]) / cell_) + 1;
        cells *= static_cast<double>(dims_[i]);
      }
      if (cells <= most) break;
      cell_ *= 2;
    }
    reach_cells_ = static_cast<std::int64_t>(std::ceil(reach / cell_));
    const std::size_t cells = static_cast<std::size_t>(dims_[0] * dims_[1] * dims_[2]);
    start_.assign(cells + 1, 0);
    std::vector<std::size_t> cell_of(n);
    for (std::size_t k = 0; k < n; ++k) {
      cell_of[k] = Index(Cell(atoms[k].ref));
      ++start_[cell_of[k] + 1];
    }
    for (std::size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
    std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
    std::vector<LddtAtom> sorted(n);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t at = fill[cell_of[k]]++;
      sorted[at] = atoms[k];
      order[at] = k;
    }
    atoms.swap(sorted);
  }

  // Calls f(begin, end) for each run of atoms (in the sorted order) of
  // the cells within reach of p.
  template <typename F>
  void Near(const Vec3& p, const F& f) const {
    if (start_.empty()) return;
    const std::array<std::int64_t, 3> c = Cell(p);
    std::int64_t from[3], to[3];
    for (int i = 0; i < 3; ++i) {
      from[i] = std::max<std::int64_t>(0, c[i] - reach_cells_);
      to[i] = std::min<std::int64_t>(dims_[i] - 1, c[i] + reach_cells_);
    }
    for (std::int64_t z = from[2]; z <= to[2]; ++z)
      for (std::int64_t y = from[1]; y <= to[1]; ++y) {
        // The cells of one row in x are contiguous in the order.
        const std::size_t row = static_cast<std::size_t>((z * dims_[1] + y) * dims_[0]);
        const std::size_t b = start_[row + static_cast<std::size_t>(from[0])];
        const std::size_t e = start_[row + static_cast<std::size_t>(to[0]) + 1];
        if (b < e) f(b, e);
      }
  }

 private:
  std::array<std::int64_t, 3> Cell(const Vec3& p) const {
    std::array<std::int64_t, 3> c{};
    for (int i = 0; i < 3; ++i) {
      const double v = std::floor((p[i] - origin_[i]) / cell_);
      c[i] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::fmax(v, -1.0)), 0, dims_[i] - 1);
    }
    return c;
  }
  std::size_t Index(const std::array<std::int64_t, 3>& c) const {
    return static_cast<std::size_t>((c[2] * dims_[1] + c[1]) * dims_[0] + c[0]);
  }

  Vec3 origin_;
  double cell_ = 1.0;
  std::int64_t dims_[3] = {1, 1, 1};
  std::int64_t reach_cells_ = 1;
  std::vector<std::size_t> start_;  // per cell, its first atom; one more at the end
};

// Thresholds (0 to 4) at which the pair keeps its reference distance.
int Kept(const LddtAtom& a, const LddtAtom& b, double ref_distance_sq) {
  if (!a.has_target || !b.has_target) return 0;
  const double diff = std::fabs(distance(a.tgt, b.tgt) - std::sqrt(ref_distance_sq));
  int k = 0;
  for (const double t : kLddtThresholds) k += diff < t ? 1 : 0;
  return k;
}

constexpr double kRadiusSq = kLddtRadius * kLddtRadius;

// The scored pairs of different residues within the radius, each once:
// the whole set's tally, and per slot when per_slot is given.
Tally TallyAll(const std::vector<LddtAtom>& atoms, const CellGrid& grid, std::vector<Tally>* per_slot) {
  Tally all;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const LddtAtom& a = atoms[i];
    if (!a.scored) continue;
    grid.Near(a.ref, [&](std::size_t b, std::size_t e) {
      for (std::size_t j = std::max(b, i + 1); j < e; ++j) {
        const LddtAtom& o = atoms[j];
        if (!o.scored || o.slot == a.slot) continue;
        const double d2 = distance_sq(a.ref, o.ref);
        if (d2 >= kRadiusSq) continue;
        const int k = Kept(a, o, d2);
        all.add(k);
        if (per_slot) {
          (*per_slot)[a.slot].add(k);
          (*per_slot)[o.slot].add(k);
        }
      }
    });
  }
  return all;
}

// The tally of the pairs holding one of the given atoms of one slot and an
// atom of another.
Tally TallyOf(const std::vector<LddtAtom>& atoms, const CellGrid& grid, const std::vector<std::size_t>& own) {
  Tally t;
  for (const std::size_t i : own) {
    const LddtAtom& a = atoms[i];
    if (!a.scored) continue;
    grid.Near(a.ref, [&](std::size_t b, std::size_t e) {
      for (std::size_t j = b; j < e; ++j) {
        const LddtAtom& o = atoms[j];
        if (!o.scored || o.slot == a.slot) continue;
        const double d2 = distance_sq(a.ref, o.ref);
        if (d2 < kRadiusSq) t.add(Kept(a, o, d2));
      }
    });
  }
  return t;
}

std::int64_t FindHeavy(const Structure& s, std::size_t residue, const Name& name) {
  const Residue& r = s.residues[residue];
  for (std::uint32_t a = r.atom_begin; a < r.atom_end; ++a)
    if (s.atoms[a].name == name && !s.atoms[a].is_hydrogen()) return a;
  return -1;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void FillLddt(const Structure& target, const Structure& reference, double threshold, Comparison& c) {
  // One slot per column holding a reference residue.
  std::vector<std::size_t> slot_column;
  std::vector<LddtAtom> atoms;
  // Atom pairs (places in atoms) whose target atoms a symmetric group may
  // exchange, per residue: [first, last) into swaps.
  struct Swappable {
    std::uint32_t slot;
    std::size_t first, last;
  };
  std::vector<Swappable> swappable;
  std::vector<std::pair<std::size_t, std::size_t>> swaps;
  static const Name kCA("CA");
  for (std::size_t ci = 0; ci < c.columns.size(); ++ci) {
    const ResiduePair& col = c.columns[ci];
    if (col.reference < 0) continue;
    const auto r = static_cast<std::size_t>(col.reference);
    const auto slot = static_cast<std::uint32_t>(slot_column.size());
    slot_column.push_back(ci);
    const std::int64_t t = col.aligned ? col.target : -1;
    const std::size_t first_atom = atoms.size();
    const Residue& res = reference.residues[r];
    for (std::uint32_t a = res.atom_begin; a < res.atom_end; ++a) {
      const Atom& atom = reference.atoms[a];
      if (atom.is_hydrogen() || !Finite(reference.coords[a])) continue;
      LddtAtom x;
      x.ref = reference.coords[a];
      x.slot = slot;
      x.ca = atom.name == kCA;
      if (t >= 0) {
        const std::int64_t ta = FindHeavy(target, static_cast<std::size_t>(t), atom.name);
        if (ta >= 0 && Finite(target.coords[static_cast<std::size_t>(ta)])) {
          x.has_target = true;
          x.tgt = target.coords[static_cast<std::size_t>(ta)];
        } else if (col.mutated) {
          x.scored = false;  // a name only the reference's residue type has
        }
      }
      atoms.push_back(x);
    }
    if (t < 0 || target.residues[static_cast<std::size_t>(t)].name != res.name) continue;
    // The place in atoms of the residue's atom of a name, taken in the
    // residue's order as above; -1 when absent or the target lacks it.
    const auto place = [&](const Name& name) -> std::int64_t {
      std::size_t k = first_atom;
      for (std::uint32_t a = res.atom_begin; a < res.atom_end; ++a) {
        const Atom& atom = reference.atoms[a];
        if (atom.is_hydrogen() || !Finite(reference.coords[a])) continue;
        if (atom.name == name) return atoms[k].has_target ? static_cast<std::int64_t>(k) : -1;
        ++k;
      }
      return -1;
    };
    const std::size_t first_swap = swaps.size();
    for (const SymmetricGroup& g : SymmetricGroups()) {
      if (res.name != g.residue) continue;
      std::int64_t pa[2], pb[2];
      bool complete = true;
      for (int i = 0; i < g.size && complete; ++i) {
        pa[i] = place(g.a[i]);
        pb[i] = place(g.b[i]);
        complete = pa[i] >= 0 && pb[i] >= 0;
      }
      if (!complete) continue;
      for (int i = 0; i < g.size; ++i)
        swaps.emplace_back(static_cast<std::size_t>(pa[i]), static_cast<std::size_t>(pb[i]));
    }
    if (swaps.size() > first_swap) swappable.push_back({slot, first_swap, swaps.size()});
  }

  std::vector<std::size_t> order;
  const CellGrid grid(atoms, kLddtRadius, order);
  std::vector<std::size_t> place_of(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) place_of[order[k]] = k;
  std::vector<std::vector<std::size_t>> slot_atoms(slot_column.size());
  for (std::size_t k = 0; k < atoms.size(); ++k) slot_atoms[atoms[k].slot].push_back(k);

  // Each residue's naming against the others as the file names them;
  // the exchanges are made once every residue has chosen.
  const auto exchange = [&](const Swappable& s) {
    for (std::size_t k = s.first; k < s.last; ++k)
      std::swap(atoms[place_of[swaps[k].first]].tgt, atoms[place_of[swaps[k].second]].tgt);
  };
  std::vector<bool> swap_it(swappable.size(), false);
  for (std::size_t s = 0; s < swappable.size(); ++s) {
    const std::vector<std::size_t>& own = slot_atoms[swappable[s].slot];
    const std::uint64_t as_named = TallyOf(atoms, grid, own).kept;
    exchange(swappable[s]);
    const std::uint64_t exchanged = TallyOf(atoms, grid, own).kept;
    exchange(swappable[s]);
    swap_it[s] = exchanged > as_named;
  }
  for (std::size_t s = 0; s < swappable.size(); ++s)
    if (swap_it[s]) exchange(swappable[s]);

  std::vector<Tally> per_slot(slot_column.size());
  c.lddt = TallyAll(atoms, grid, &per_slot).score();
  for (std::size_t s = 0; s < slot_column.size(); ++s) c.columns[slot_column[s]].lddt = per_slot[s].score();

  std::vector<LddtAtom> cas;
  for (const LddtAtom& a : atoms)
    if (a.ca && a.scored) cas.push_back(a);
  std::vector<std::size_t> ca_order;
  const CellGrid ca_grid(cas, kLddtRadius, ca_order);
  c.lddt_ca = TallyAll(cas, ca_grid, nullptr).score();

  // Each mutation's environment, marked per slot with the mutation's stamp.
  std::vector<std::size_t> slot_of_column(c.columns.size(), SIZE_MAX);
  for (std::size_t s = 0; s < slot_column.size(); ++s) slot_of_column[slot_column[s]] = s;
  std::vector<std::size_t> stamp(slot_column.size(), SIZE_MAX);
  std::vector<std::size_t> env;
  constexpr double kEnvSq = kEnvironmentRadius * kEnvironmentRadius;
  for (std::size_t mi = 0; mi < c.mutations.size(); ++mi) {
    Mutation& m = c.mutations[mi];
    m.env_residues = -1;
    m.env_lddt = kNaN;
    m.env_above.clear();
    if (m.column >= slot_of_column.size() || slot_of_column[m.column] == SIZE_MAX) continue;
    const std::size_t own = slot_of_column[m.column];
    env.clear();
    for (const std::size_t i : slot_atoms[own])
      grid.Near(atoms[i].ref, [&](std::size_t b, std::size_t e) {
        for (std::size_t j = b; j < e; ++j) {
          const std::size_t s = atoms[j].slot;
          if (s == own || stamp[s] == mi || distance_sq(atoms[i].ref, atoms[j].ref) >= kEnvSq) continue;
          stamp[s] = mi;
          env.push_back(s);
        }
      });
    std::sort(env.begin(), env.end());
    m.env_residues = static_cast<std::int32_t>(env.size());
    Tally t;
    for (const std::size_t s : env)
      for (const std::size_t i : slot_atoms[s]) {
        const LddtAtom& a = atoms[i];
        if (!a.scored) continue;
        grid.Near(a.ref, [&](std::size_t b, std::size_t e) {
          for (std::size_t j = b; j < e; ++j) {
            const LddtAtom& o = atoms[j];
            if (!o.scored || o.slot == a.slot || o.slot == own) continue;
            // A pair inside the environment is met from both ends: once.
            if (stamp[o.slot] == mi && j < i) continue;
            const double d2 = distance_sq(a.ref, o.ref);
            if (d2 < kRadiusSq) t.add(Kept(a, o, d2));
          }
        });
      }
    m.env_lddt = t.score();
    for (const std::size_t s : env) {
      const ResiduePair& col = c.columns[slot_column[s]];
      if (col.aligned && col.rmsd > threshold) m.env_above.push_back(slot_column[s]);
    }
  }
}

}  // namespace quorel
