#include "core/lddt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/deviation.h"
#include "core/parallel.h"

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
// those of a few cells around its own rather than all of them. Cells of a
// third of the reach, and of those only the ones that can hold a point
// within reach, keep the searched volume near the sphere's. Only the
// cells that hold atoms are kept, found by their keys, so that chains
// spread far apart cost no more than chains side by side.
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
    cell_ = reach / 3;
    // Each coordinate of a cell fits its 21 bits of the key.
    for (int i = 0; i < 3; ++i)
      while ((hi[i] - lo[i]) / cell_ >= static_cast<double>(kSide - 1)) cell_ *= 2;
    // The rows of cells (offsets in y and z, with the x offsets they
    // reach) that can hold a point within reach of a point of a cell.
    const auto r = static_cast<std::int64_t>(std::ceil(reach / cell_));
    const double bound = (reach / cell_) * (reach / cell_);
    const auto gap = [](std::int64_t d) {
      const double g = static_cast<double>(std::max<std::int64_t>(d < 0 ? -d - 1 : d - 1, 0));
      return g * g;
    };
    for (std::int64_t dz = -r; dz <= r; ++dz)
      for (std::int64_t dy = -r; dy <= r; ++dy) {
        const double yz = gap(dy) + gap(dz);
        if (yz >= bound) continue;
        std::int64_t dx = 0;
        while (dx < r && yz + gap(dx + 1) < bound) ++dx;
        rows_.push_back({dy, dz, dx});
      }
    std::vector<std::uint64_t> key(n);
    for (std::size_t k = 0; k < n; ++k) key[k] = KeyOf(atoms[k].ref);
    // Atoms of one cell keep their order: sorted by key, then place.
    std::vector<std::pair<std::uint64_t, std::size_t>> by_key(n);
    for (std::size_t k = 0; k < n; ++k) by_key[k] = {key[k], k};
    std::sort(by_key.begin(), by_key.end());
    for (std::size_t at = 0; at < n; ++at) order[at] = by_key[at].second;
    std::vector<LddtAtom> sorted(n);
    keys_.resize(n);
    for (std::size_t at = 0; at < n; ++at) {
      sorted[at] = atoms[order[at]];
      keys_[at] = key[order[at]];
    }
    atoms.swap(sorted);
    cell_of_atom_.resize(n);
    for (std::size_t at = 0; at < n; ++at) {
      if (at == 0 || keys_[at] != keys_[at - 1]) {
        start_.push_back(at);
        cell_keys_.push_back(keys_[at]);
      }
      cell_of_atom_[at] = start_.size() - 1;
    }
    start_.push_back(n);
  }

  // Cells holding atoms, in key order.
  std::size_t cells() const { return start_.empty() ? 0 : start_.size() - 1; }
  // The atoms of cell c: [begin, end) in the sorted order.
  std::size_t begin(std::size_t c) const { return start_[c]; }
  std::size_t end(std::size_t c) const { return start_[c + 1]; }
  // The cell of atom i (in the sorted order).
  std::size_t CellOfAtom(std::size_t i) const { return cell_of_atom_[i]; }

  // The runs [begin, end) of atoms, in the sorted order, of the cells
  // within reach of cell c, into out.
  void RangesOf(std::size_t c, std::vector<std::pair<std::size_t, std::size_t>>& out) const {
    out.clear();
    const std::uint64_t key = keys_[start_[c]];
    const auto x = static_cast<std::int64_t>(key & kMask),
               y = static_cast<std::int64_t>((key >> kBits) & kMask),
               z = static_cast<std::int64_t>(key >> (2 * kBits));
    for (const Row& row : rows_) {
      const std::int64_t yy = y + row.dy, zz = z + row.dz;
      if (yy < 0 || yy >= kSide || zz < 0 || zz >= kSide) continue;
      // The cells of one row in x are contiguous in key order.
      const std::uint64_t from = Key(std::max<std::int64_t>(0, x - row.dx), yy, zz);
      const std::uint64_t to = Key(std::min<std::int64_t>(kSide - 1, x + row.dx), yy, zz);
      const auto first = std::lower_bound(cell_keys_.begin(), cell_keys_.end(), from);
      const auto last = std::upper_bound(first, cell_keys_.end(), to);
      if (first < last)
        out.emplace_back(start_[static_cast<std::size_t>(first - cell_keys_.begin())],
                         start_[static_cast<std::size_t>(last - cell_keys_.begin())]);
    }
  }

 private:
  static constexpr int kBits = 21;
  static constexpr std::int64_t kSide = std::int64_t{1} << kBits;
  static constexpr std::uint64_t kMask = (std::uint64_t{1} << kBits) - 1;
  struct Row {
    std::int64_t dy, dz, dx;  // dx: the largest x offset reached
  };
  static std::uint64_t Key(std::int64_t x, std::int64_t y, std::int64_t z) {
    return (static_cast<std::uint64_t>(z) << (2 * kBits)) | (static_cast<std::uint64_t>(y) << kBits) |
           static_cast<std::uint64_t>(x);
  }
  std::uint64_t KeyOf(const Vec3& p) const {
    std::int64_t c[3];
    for (int i = 0; i < 3; ++i)
      c[i] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((p[i] - origin_[i]) / cell_)), 0,
                                      kSide - 1);
    return Key(c[0], c[1], c[2]);
  }

  Vec3 origin_;
  double cell_ = 1.0;
  std::vector<Row> rows_;
  std::vector<std::uint64_t> keys_;        // per atom, its cell's key, ascending
  std::vector<std::size_t> start_;         // per cell holding atoms, its first atom; one more at the end
  std::vector<std::size_t> cell_of_atom_;  // per atom, its cell
  std::vector<std::uint64_t> cell_keys_;   // per cell holding atoms, its key
};

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Thresholds (0 to 4) at which a pair whose target distance is dt keeps
// its reference distance.
int KeptAt(double dt, double ref_distance_sq) {
  const double diff = std::fabs(dt - std::sqrt(ref_distance_sq));
  int k = 0;
  for (const double t : kLddtThresholds) k += diff < t ? 1 : 0;
  return k;
}

int Kept(const LddtAtom& a, const LddtAtom& b, double ref_distance_sq) {
  if (!a.has_target || !b.has_target) return 0;
  return KeptAt(distance(a.tgt, b.tgt), ref_distance_sq);
}

constexpr double kRadiusSq = kLddtRadius * kLddtRadius;

// The scored pairs of different residues within the radius, each once:
// the whole set's tally, and per slot when slots is not 0. Large sets are
// cut into parts by cell, each on a thread with tallies of its own; the
// sums are of whole numbers, so any cut gives the same.
Tally TallyAll(const std::vector<LddtAtom>& atoms, const CellGrid& grid, std::size_t slots,
               std::vector<Tally>& per_slot, std::size_t threads) {
  // The reference positions on their own, in single precision: the
  // search reads little else. They only sort out the far atoms, with a
  // margin far above their rounding; the pairs kept are decided in double.
  std::vector<float> xs(atoms.size()), ys(atoms.size()), zs(atoms.size());
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    xs[i] = static_cast<float>(atoms[i].ref.x);
    ys[i] = static_cast<float>(atoms[i].ref.y);
    zs[i] = static_cast<float>(atoms[i].ref.z);
  }
  constexpr float kFilterSq = static_cast<float>((kLddtRadius + 0.01) * (kLddtRadius + 0.01));
  constexpr std::size_t kBlock = 256;
  const std::size_t parts = PartsFor(atoms.size(), 8000, 64, threads);
  std::vector<Tally> all(parts);
  std::vector<std::vector<Tally>> own(parts);
  // Part k takes the cells whose first atom lies in its share of atoms.
  std::vector<std::size_t> first_cell(parts + 1, grid.cells());
  for (std::size_t k = 0, c = 0; k < parts; ++k) {
    const std::size_t from = atoms.size() * k / parts;
    while (c < grid.cells() && grid.begin(c) < from) ++c;
    first_cell[k] = c;
  }
  RunParts(parts, [&](std::size_t k) {
    Tally tally;  // on this thread's stack: the parts' tallies share cache lines
    std::vector<Tally>& mine = own[k];
    mine.assign(slots, Tally{});
    Ranges near;
    std::uint32_t hits[kBlock];
    for (std::size_t c = first_cell[k]; c < first_cell[k + 1]; ++c) {
      if (grid.begin(c) == grid.end(c)) continue;
      grid.RangesOf(c, near);
      for (std::size_t i = grid.begin(c); i < grid.end(c); ++i) {
        const LddtAtom& a = atoms[i];
        if (!a.scored) continue;
        const float px = xs[i], py = ys[i], pz = zs[i];
        Tally own_slot;
        for (const auto& [b, e] : near)
          for (std::size_t from = std::max(b, i + 1); from < e; from += kBlock) {
            // Without a branch per atom: the far ones are most of them.
            const std::size_t to = std::min(e, from + kBlock);
            std::size_t n = 0;
            for (std::size_t j = from; j < to; ++j) {
              const float dx = xs[j] - px, dy = ys[j] - py, dz = zs[j] - pz;
              hits[n] = static_cast<std::uint32_t>(j);
              n += dx * dx + dy * dy + dz * dz < kFilterSq ? 1 : 0;
            }
            for (std::size_t h = 0; h < n; ++h) {
              const LddtAtom& o = atoms[hits[h]];
              if (!o.scored || o.slot == a.slot) continue;
              const double d2 = distance_sq(a.ref, o.ref);
              if (d2 >= kRadiusSq) continue;
              const int kept = Kept(a, o, d2);
              own_slot.add(kept);
              if (slots) mine[o.slot].add(kept);
            }
          }
        tally.pairs += own_slot.pairs;
        tally.kept += own_slot.kept;
        if (slots) {
          mine[a.slot].pairs += own_slot.pairs;
          mine[a.slot].kept += own_slot.kept;
        }
      }
    }
    all[k] = tally;
  });
  Tally total;
  per_slot.assign(slots, Tally{});
  for (std::size_t k = 0; k < parts; ++k) {
    total.pairs += all[k].pairs;
    total.kept += all[k].kept;
    for (std::size_t s = 0; s < slots; ++s) {
      per_slot[s].pairs += own[k][s].pairs;
      per_slot[s].kept += own[k][s].kept;
    }
  }
  return total;
}

// Calls f(j, d2) for each atom j of another residue closer than
// sqrt(radius_sq) to atom i.
// near keeps the last cell's runs: a residue's atoms share a few cells.
struct NearCache {
  Ranges ranges;
  std::size_t cell = SIZE_MAX;
};
template <typename F>
void ForNear(const std::vector<LddtAtom>& atoms, const CellGrid& grid, std::size_t i, double radius_sq,
             NearCache& near, const F& f) {
  const LddtAtom& a = atoms[i];
  if (grid.CellOfAtom(i) != near.cell) {
    near.cell = grid.CellOfAtom(i);
    grid.RangesOf(near.cell, near.ranges);
  }
  for (const auto& [b, e] : near.ranges)
    for (std::size_t j = b; j < e; ++j) {
      const double d2 = distance_sq(a.ref, atoms[j].ref);
      if (d2 < radius_sq && atoms[j].slot != a.slot) f(j, d2);
    }
}

std::int64_t FindHeavy(const Structure& s, std::size_t residue, const Name& name) {
  const Residue& r = s.residues[residue];
  for (std::uint32_t a = r.atom_begin; a < r.atom_end; ++a)
    if (s.atoms[a].name == name && !s.atoms[a].is_hydrogen()) return a;
  return -1;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void FillLddt(const Structure& target, const Structure& reference, double threshold, std::size_t threads,
              Comparison& c) {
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
  // the exchanges are made once every residue has chosen. Only the
  // exchanged atoms' pairs differ between the two namings.
  std::vector<char> swap_it(swappable.size(), 0);
  const std::size_t sym_parts = PartsFor(swappable.size(), 256, 64, threads);
  RunParts(sym_parts, [&](std::size_t part) {
    NearCache around;
    for (std::size_t s = swappable.size() * part / sym_parts; s < swappable.size() * (part + 1) / sym_parts;
         ++s) {
      std::uint64_t as_named = 0, exchanged = 0;
      for (std::size_t k = swappable[s].first; k < swappable[s].last; ++k)
        for (int side = 0; side < 2; ++side) {
          const std::size_t i = place_of[side == 0 ? swaps[k].first : swaps[k].second];
          const std::size_t partner = place_of[side == 0 ? swaps[k].second : swaps[k].first];
          const Vec3 own = atoms[i].tgt, other = atoms[partner].tgt;
          ForNear(atoms, grid, i, kRadiusSq, around, [&](std::size_t j, double d2) {
            const LddtAtom& o = atoms[j];
            if (!o.scored || !o.has_target) return;
            as_named += static_cast<std::uint64_t>(KeptAt(distance(own, o.tgt), d2));
            exchanged += static_cast<std::uint64_t>(KeptAt(distance(other, o.tgt), d2));
          });
        }
      swap_it[s] = exchanged > as_named ? 1 : 0;
    }
  });
  for (std::size_t s = 0; s < swappable.size(); ++s)
    if (swap_it[s])
      for (std::size_t k = swappable[s].first; k < swappable[s].last; ++k)
        std::swap(atoms[place_of[swaps[k].first]].tgt, atoms[place_of[swaps[k].second]].tgt);

  std::vector<Tally> per_slot;
  c.lddt = TallyAll(atoms, grid, slot_column.size(), per_slot, threads).score();
  for (std::size_t s = 0; s < slot_column.size(); ++s) c.columns[slot_column[s]].lddt = per_slot[s].score();

  std::vector<LddtAtom> cas;
  for (const LddtAtom& a : atoms)
    if (a.ca && a.scored) cas.push_back(a);
  std::vector<std::size_t> ca_order;
  const CellGrid ca_grid(cas, kLddtRadius, ca_order);
  std::vector<Tally> no_slots;
  c.lddt_ca = TallyAll(cas, ca_grid, 0, no_slots, threads).score();

  // Each mutation's environment, marked per slot with the mutation's
  // stamp; mutations in parts, each part with marks of its own.
  std::vector<std::size_t> slot_of_column(c.columns.size(), SIZE_MAX);
  for (std::size_t s = 0; s < slot_column.size(); ++s) slot_of_column[slot_column[s]] = s;
  constexpr double kEnvSq = kEnvironmentRadius * kEnvironmentRadius;
  const std::size_t env_parts = PartsFor(c.mutations.size(), 8, 16, threads);
  RunParts(env_parts, [&](std::size_t part) {
    NearCache near;
    std::vector<std::size_t> stamp(slot_column.size(), SIZE_MAX);
    std::vector<std::size_t> env;
    for (std::size_t mi = c.mutations.size() * part / env_parts;
         mi < c.mutations.size() * (part + 1) / env_parts; ++mi) {
      Mutation& m = c.mutations[mi];
      m.env_residues = -1;
      m.env_lddt = kNaN;
      m.env_above.clear();
      if (m.column >= slot_of_column.size() || slot_of_column[m.column] == SIZE_MAX) continue;
      const std::size_t own = slot_of_column[m.column];
      env.clear();
      for (const std::size_t i : slot_atoms[own])
        ForNear(atoms, grid, i, kEnvSq, near, [&](std::size_t j, double) {
          const std::size_t s = atoms[j].slot;
          if (stamp[s] == mi) return;
          stamp[s] = mi;
          env.push_back(s);
        });
      std::sort(env.begin(), env.end());
      m.env_residues = static_cast<std::int32_t>(env.size());
      // The pairs holding an environment atom and none of the mutated
      // residue's: the environment residues' own tallies, less the pairs
      // between two of them (counted twice) and those with the mutated
      // residue, both counted atom by atom between the two residues.
      Tally t;
      for (const std::size_t s : env) {
        t.pairs += per_slot[s].pairs;
        t.kept += per_slot[s].kept;
      }
      const auto less = [&](std::size_t s1, std::size_t s2) {
        for (const std::size_t i : slot_atoms[s1]) {
          if (!atoms[i].scored) continue;
          for (const std::size_t j : slot_atoms[s2]) {
            if (!atoms[j].scored) continue;
            const double d2 = distance_sq(atoms[i].ref, atoms[j].ref);
            if (d2 >= kRadiusSq) continue;
            --t.pairs;
            t.kept -= static_cast<std::uint64_t>(Kept(atoms[i], atoms[j], d2));
          }
        }
      };
      for (std::size_t x = 0; x < env.size(); ++x) {
        less(env[x], own);
        for (std::size_t y = x + 1; y < env.size(); ++y) less(env[x], env[y]);
      }
      m.env_lddt = t.score();
      for (const std::size_t s : env) {
        const ResiduePair& col = c.columns[slot_column[s]];
        if (col.aligned && col.rmsd > threshold) m.env_above.push_back(slot_column[s]);
      }
    }
  });
}

}  // namespace quorel
