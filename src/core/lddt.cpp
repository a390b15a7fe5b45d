#include "core/lddt.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/deviation.h"
#include "core/parallel.h"

namespace quorel {
namespace {

// A position as Vec3 holds it, but left unset when made: the atoms'
// arrays are large, and are first written by the threads that fill them.
struct Point {
  double x, y, z;
  static Point Of(const Vec3& v) { return {v.x, v.y, v.z}; }
  double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};
// As distance_sq on Vec3, term by term.
inline double distance_sq(const Point& a, const Point& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// A reference heavy atom of a compared residue, with the target's atom of
// its name. Every field is set where one is made.
struct LddtAtom {
  Point ref;
  Point tgt;
  std::uint32_t slot;
  bool scored;      // takes part in the score (not a name a mutated pair lacks)
  bool has_target;  // the target has the atom (else tgt is 0)
  bool ca;
};

// An allocator whose elements are made without a value, so that a large
// array is not written once by one thread before its parts are filled.
template <typename T>
struct Unset : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = Unset<U>;
  };
  Unset() = default;
  template <typename U>
  Unset(const Unset<U>& /*other*/) {}  // NOLINT: converting, as allocators are
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using Atoms = std::vector<LddtAtom, Unset<LddtAtom>>;

// Sums of a set of atom pairs: pairs and thresholds kept over them.
struct Tally {
  std::uint64_t pairs = 0, kept = 0;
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
  // The box, keys and copies run in parts on up to threads threads.
  CellGrid(Atoms& atoms, double reach, std::vector<std::size_t>& order, std::size_t threads) {
    const std::size_t n = atoms.size();
    order.resize(n);
    if (n == 0) return;
    const std::size_t parts = PartsFor(n, 32000, 64, threads);
    const auto share = [n, parts](std::size_t k) { return n * k / parts; };
    std::vector<Point> part_lo(parts, atoms[0].ref), part_hi(parts, atoms[0].ref);
    RunParts(parts, [&](std::size_t k) {
      double l[3] = {part_lo[k].x, part_lo[k].y, part_lo[k].z}, h[3] = {l[0], l[1], l[2]};
      for (std::size_t a = share(k); a < share(k + 1); ++a)
        for (int i = 0; i < 3; ++i) {
          l[i] = std::min(l[i], atoms[a].ref[i]);
          h[i] = std::max(h[i], atoms[a].ref[i]);
        }
      part_lo[k] = {l[0], l[1], l[2]};
      part_hi[k] = {h[0], h[1], h[2]};
    });
    Vec3 lo = {part_lo[0].x, part_lo[0].y, part_lo[0].z}, hi = {part_hi[0].x, part_hi[0].y, part_hi[0].z};
    for (std::size_t k = 1; k < parts; ++k)
      for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], part_lo[k][i]);
        hi[i] = std::max(hi[i], part_hi[k][i]);
      }
    origin_ = lo;
    cell_ = reach / 3;
    // Each coordinate of a cell fits its 21 bits of the key.
    for (int i = 0; i < 3; ++i)
      while ((hi[i] - lo[i]) / cell_ >= static_cast<double>(kSide - 1)) cell_ *= 2;
    for (int i = 0; i < 3; ++i) side_[i] = CellOf(hi[i], i) + 1;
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
    // Atoms of one cell keep their order: a stable radix sort by key, a
    // digit at a time, over as many digits as the grid's keys have.
    std::vector<std::uint64_t> key(n), key_to(n);
    std::vector<std::size_t> order_to(n);
    RunParts(parts, [&](std::size_t p) {
      for (std::size_t k = share(p); k < share(p + 1); ++k) {
        key[k] = KeyOf(atoms[k].ref);
        order[k] = k;
      }
    });
    const std::uint64_t largest = Key(side_[0] - 1, side_[1] - 1, side_[2] - 1);
    constexpr int kDigit = 11;
    std::vector<std::size_t> count(std::size_t{1} << kDigit);
    for (int shift = 0; shift < 64 && (largest >> shift) != 0; shift += kDigit) {
      std::fill(count.begin(), count.end(), 0);
      for (std::size_t k = 0; k < n; ++k) ++count[(key[k] >> shift) & (count.size() - 1)];
      std::size_t sum = 0;
      for (std::size_t& c : count) sum += std::exchange(c, sum);
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t to = count[(key[k] >> shift) & (count.size() - 1)]++;
        key_to[to] = key[k];
        order_to[to] = order[k];
      }
      key.swap(key_to);
      order.swap(order_to);
    }
    Atoms sorted(n);
    RunParts(parts, [&](std::size_t p) {
      for (std::size_t at = share(p); at < share(p + 1); ++at) sorted[at] = atoms[order[at]];
    });
    atoms.swap(sorted);
    cell_of_atom_.resize(n);
    for (std::size_t at = 0; at < n; ++at) {
      if (at == 0 || key[at] != key[at - 1]) {
        start_.push_back(at);
        cell_keys_.push_back(key[at]);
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
  // The grid's corner: positions relative to it are small, for single
  // precision.
  const Vec3& origin() const { return origin_; }

  // The runs [begin, end) of atoms, in the sorted order, of the cells
  // within reach of cell c, into out; with forward, only those of cell c
  // and the cells after it.
  void RangesOf(std::size_t c, std::vector<std::pair<std::size_t, std::size_t>>& out,
                bool forward = false) const {
    out.clear();
    const std::uint64_t key = cell_keys_[c];
    const auto x = static_cast<std::int64_t>(key % static_cast<std::uint64_t>(side_[0]));
    const auto y = static_cast<std::int64_t>(key / static_cast<std::uint64_t>(side_[0]) %
                                             static_cast<std::uint64_t>(side_[1]));
    const auto z = static_cast<std::int64_t>(key / static_cast<std::uint64_t>(side_[0] * side_[1]));
    for (const Row& row : rows_) {
      const bool own_row = row.dz == 0 && row.dy == 0;
      if (forward && (row.dz < 0 || (row.dz == 0 && row.dy < 0))) continue;
      const std::int64_t yy = y + row.dy, zz = z + row.dz;
      if (yy < 0 || yy >= side_[1] || zz < 0 || zz >= side_[2]) continue;
      // The cells of one row in x are contiguous in key order.
      const std::uint64_t from = Key(forward && own_row ? x : std::max<std::int64_t>(0, x - row.dx), yy, zz);
      const std::uint64_t to = Key(std::min<std::int64_t>(side_[0] - 1, x + row.dx), yy, zz);
      const auto first = std::lower_bound(cell_keys_.begin(), cell_keys_.end(), from);
      const auto last = std::upper_bound(first, cell_keys_.end(), to);
      if (first < last)
        out.emplace_back(start_[static_cast<std::size_t>(first - cell_keys_.begin())],
                         start_[static_cast<std::size_t>(last - cell_keys_.begin())]);
    }
  }

 private:
  static constexpr std::int64_t kSide = std::int64_t{1} << 21;
  struct Row {
    std::int64_t dy, dz, dx;  // dx: the largest x offset reached
  };
  // Keys run x fastest, then y, then z, over the cells of the atoms' box.
  std::uint64_t Key(std::int64_t x, std::int64_t y, std::int64_t z) const {
    return (static_cast<std::uint64_t>(z) * static_cast<std::uint64_t>(side_[1]) +
            static_cast<std::uint64_t>(y)) *
               static_cast<std::uint64_t>(side_[0]) +
           static_cast<std::uint64_t>(x);
  }
  std::int64_t CellOf(double v, int axis) const {
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((v - origin_[axis]) / cell_)), 0,
                                    kSide - 1);
  }
  std::uint64_t KeyOf(const Point& p) const {
    return Key(std::min(CellOf(p.x, 0), side_[0] - 1), std::min(CellOf(p.y, 1), side_[1] - 1),
               std::min(CellOf(p.z, 2), side_[2] - 1));
  }

  Vec3 origin_;
  double cell_ = 1.0;
  std::int64_t side_[3] = {1, 1, 1};  // cells along x, y and z
  std::vector<Row> rows_;
  std::vector<std::size_t> start_;         // per cell holding atoms, its first atom; one more at the end
  std::vector<std::size_t> cell_of_atom_;  // per atom, its cell
  std::vector<std::uint64_t> cell_keys_;   // per cell holding atoms, its key
};

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// The thresholds kept as the definition reads them.
inline int KeptPlain(double target_distance_sq, double reference_distance_sq) {
  const double diff = std::fabs(std::sqrt(target_distance_sq) - std::sqrt(reference_distance_sq));
  int k = 0;
  for (const double t : kLddtThresholds) k += diff < t ? 1 : 0;
  return k;
}

// The pairs told without a square root: 4 or 0, or -1 for the others.
// |dt - dr| = |e| / (dt + dr) with e = dt^2 - dr^2, and dt + dr lies
// between sqrt(s) and sqrt(2 s), s = dt^2 + dr^2: a pair is then plainly
// below the smallest threshold or above the largest. The slack is far
// above the rounding of either side.
constexpr double kQuickSlack = 1e-6;
constexpr double kQuickLow = kLddtThresholds[0] * kLddtThresholds[0] * (1 - kQuickSlack);
constexpr double kQuickHigh = 2 * kLddtThresholds[3] * kLddtThresholds[3] * (1 + kQuickSlack);
inline int KeptQuick(double target_distance_sq, double reference_distance_sq) {
  const double e = target_distance_sq - reference_distance_sq;
  const double s = target_distance_sq + reference_distance_sq;
  return e * e < kQuickLow * s ? 4 : e * e > kQuickHigh * s ? 0 : -1;
}
// Whether KeptQuick tells the pair, without a branch.
inline bool Quick(double target_distance_sq, double reference_distance_sq) {
  const double e = target_distance_sq - reference_distance_sq;
  const double s = target_distance_sq + reference_distance_sq;
  return (e * e < kQuickLow * s) | (e * e > kQuickHigh * s);
}

// The short cut pays where nearly every pair takes it (a target close to
// its reference, or far from it); where many pairs fall between, its
// branch is mispredicted more often than a square root costs. So each
// atom's pairs take it when the previous atom's nearly all would have.
class KeptChooser {
 public:
  bool quick() const { return quick_; }
  // Thresholds kept by a pair of two atoms with targets.
  int operator()(double target_distance_sq, double reference_distance_sq) {
    ++pairs_;
    if (quick_) {
      const int k = KeptQuick(target_distance_sq, reference_distance_sq);
      if (k >= 0) return k;
      ++between_;
      return KeptPlain(target_distance_sq, reference_distance_sq);
    }
    between_ += Quick(target_distance_sq, reference_distance_sq) ? 0 : 1;
    return KeptPlain(target_distance_sq, reference_distance_sq);
  }
  // Chooses for the next atom from this one's pairs.
  void next() {
    if (pairs_ > 0) quick_ = between_ * 32 <= pairs_;
    pairs_ = between_ = 0;
  }

 private:
  bool quick_ = true;
  std::uint64_t pairs_ = 0, between_ = 0;
};

int Kept(const LddtAtom& a, const LddtAtom& b, double ref_distance_sq) {
  if (!a.has_target || !b.has_target) return 0;
  return KeptPlain(distance_sq(a.tgt, b.tgt), ref_distance_sq);
}

constexpr double kRadiusSq = kLddtRadius * kLddtRadius;

// The reference positions on their own, in single precision and from the
// grid's corner: the searches read little else. They only sort out the far
// atoms, with a margin far above their rounding; the pairs kept are decided
// in double.
struct NearFilter {
  std::vector<float> x, y, z;
  NearFilter(const Atoms& atoms, const Vec3& origin) : x(atoms.size()), y(atoms.size()), z(atoms.size()) {
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      x[i] = static_cast<float>(atoms[i].ref.x - origin.x);
      y[i] = static_cast<float>(atoms[i].ref.y - origin.y);
      z[i] = static_cast<float>(atoms[i].ref.z - origin.z);
    }
  }
  static constexpr float Bound(double radius) {
    return static_cast<float>((radius + 0.01) * (radius + 0.01));
  }
  // The places j in [from, to) (at most kBlock of them) that may lie
  // within sqrt(bound) of atom i, into hits; returns their count. Without
  // a branch per atom: the far ones are most of them.
  static constexpr std::size_t kBlock = 256;
  std::size_t Near(std::size_t i, std::size_t from, std::size_t to, float bound, std::uint32_t* hits) const {
    const float px = x[i], py = y[i], pz = z[i];
    // The distances first, in a loop the compiler can vectorise.
    float d2[kBlock];
    const std::size_t m = to - from;
    for (std::size_t j = 0; j < m; ++j) {
      const float dx = x[from + j] - px, dy = y[from + j] - py, dz = z[from + j] - pz;
      d2[j] = dx * dx + dy * dy + dz * dz;
    }
    std::size_t n = 0;
    for (std::size_t j = 0; j < m; ++j) {
      hits[n] = static_cast<std::uint32_t>(from + j);
      n += d2[j] < bound ? 1 : 0;
    }
    return n;
  }
};

// The scored pairs of different residues within the radius, each once:
// the whole set's tally, that of the pairs of two CA atoms, and per slot
// when slots is not 0. The cells are taken in chunks by whichever thread
// is free, each thread with tallies of its own (the density of atoms, and
// so the work per cell, varies); the sums are of whole numbers, so any
// share gives the same.
struct Tallies {
  Tally all, ca;
};
Tallies TallyAll(const Atoms& atoms, const CellGrid& grid, const NearFilter& filter, std::size_t slots,
                 std::vector<Tally>& per_slot, std::size_t threads) {
  constexpr float kFilterSq = NearFilter::Bound(kLddtRadius);
  const std::size_t parts = PartsFor(atoms.size(), 8000, 64, threads);
  // Chunks of about 1,000 atoms, at least eight per thread.
  const std::size_t chunks = parts == 1 ? 1 : std::max(parts * 8, atoms.size() / 1000);
  std::vector<std::size_t> first_cell(chunks + 1, grid.cells());
  for (std::size_t k = 0, c = 0; k < chunks; ++k) {
    const std::size_t from = atoms.size() * k / chunks;
    while (c < grid.cells() && grid.begin(c) < from) ++c;
    first_cell[k] = c;
  }
  std::atomic<std::size_t> next{0};
  std::vector<Tallies> sums(parts);
  std::vector<std::vector<Tally>> own(parts);
  RunParts(parts, [&](std::size_t k) {
    Tallies tally;  // on this thread's stack: the parts' tallies share cache lines
    std::vector<Tally>& mine = own[k];
    mine.assign(slots, Tally{});
    Ranges near;
    KeptChooser choose;
    std::uint32_t hits[NearFilter::kBlock];
    for (std::size_t chunk = next++; chunk < chunks; chunk = next++)
      for (std::size_t c = first_cell[chunk]; c < first_cell[chunk + 1]; ++c) {
        grid.RangesOf(c, near, true);
        for (std::size_t i = grid.begin(c); i < grid.end(c); ++i) {
          const LddtAtom& a = atoms[i];
          if (!a.scored) continue;
          // Sums in registers; the other atom's residue stays the same
          // over runs of hits (a residue's atoms lie together in a cell),
          // so its tally is written once per run.
          std::uint64_t pairs = 0, kept = 0, ca_pairs = 0, ca_kept = 0, run_pairs = 0, run_kept = 0;
          std::uint32_t run_slot = a.slot;
          for (const auto& [b, e] : near)
            for (std::size_t from = std::max(b, i + 1); from < e; from += NearFilter::kBlock) {
              const std::size_t n =
                  filter.Near(i, from, std::min(e, from + NearFilter::kBlock), kFilterSq, hits);
              for (std::size_t h = 0; h < n; ++h) {
                const LddtAtom& o = atoms[hits[h]];
                if (!o.scored || o.slot == a.slot) continue;
                const double d2 = distance_sq(a.ref, o.ref);
                if (d2 >= kRadiusSq) continue;
                const auto k4 = static_cast<std::uint64_t>(
                    a.has_target && o.has_target ? choose(distance_sq(a.tgt, o.tgt), d2) : 0);
                if (o.slot != run_slot) {
                  mine[run_slot].pairs += run_pairs;
                  mine[run_slot].kept += run_kept;
                  run_slot = o.slot;
                  run_pairs = run_kept = 0;
                }
                ++run_pairs;
                run_kept += k4;
                ++pairs;
                kept += k4;
                ca_pairs += o.ca ? 1 : 0;
                ca_kept += o.ca ? k4 : 0;
              }
            }
          choose.next();
          mine[run_slot].pairs += run_pairs;
          mine[run_slot].kept += run_kept;
          mine[a.slot].pairs += pairs;
          mine[a.slot].kept += kept;
          tally.all.pairs += pairs;
          tally.all.kept += kept;
          if (a.ca) {
            tally.ca.pairs += ca_pairs;
            tally.ca.kept += ca_kept;
          }
        }
      }
    sums[k] = tally;
  });
  Tallies total;
  per_slot.assign(slots, Tally{});
  for (std::size_t k = 0; k < parts; ++k) {
    total.all.pairs += sums[k].all.pairs;
    total.all.kept += sums[k].all.kept;
    total.ca.pairs += sums[k].ca.pairs;
    total.ca.kept += sums[k].ca.kept;
    for (std::size_t s = 0; s < slots; ++s) {
      per_slot[s].pairs += own[k][s].pairs;
      per_slot[s].kept += own[k][s].kept;
    }
  }
  return total;
}

// Calls f(j, d2) for each atom j of another residue closer than radius
// to atom i.
// near keeps the last cell's runs: a residue's atoms share a few cells.
struct NearCache {
  Ranges ranges;
  std::size_t cell = SIZE_MAX;
  std::uint32_t hits[NearFilter::kBlock];
};
template <typename F>
void ForNear(const Atoms& atoms, const CellGrid& grid, const NearFilter& filter, std::size_t i, double radius,
             NearCache& near, const F& f) {
  const LddtAtom& a = atoms[i];
  if (grid.CellOfAtom(i) != near.cell) {
    near.cell = grid.CellOfAtom(i);
    grid.RangesOf(near.cell, near.ranges);
  }
  const double radius_sq = radius * radius;
  const float bound = NearFilter::Bound(radius);
  for (const auto& [b, e] : near.ranges)
    for (std::size_t from = b; from < e; from += NearFilter::kBlock) {
      const std::size_t n = filter.Near(i, from, std::min(e, from + NearFilter::kBlock), bound, near.hits);
      for (std::size_t h = 0; h < n; ++h) {
        const std::size_t j = near.hits[h];
        const double d2 = distance_sq(a.ref, atoms[j].ref);
        if (d2 < radius_sq && atoms[j].slot != a.slot) f(j, d2);
      }
    }
}

std::int64_t FindHeavy(const Structure& s, std::size_t residue, const Name& name) {
  const Residue& r = s.residues[residue];
  for (std::uint32_t a = r.atom_begin; a < r.atom_end; ++a)
    if (s.atoms[a].name == name && !s.atoms[a].is_hydrogen()) return a;
  return -1;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A residue whose symmetric groups may exchange target atoms: its slot and
// its pairs [first, last) of the exchanged atoms' places.
struct Swappable {
  std::uint32_t slot;
  std::size_t first, last;
};

}  // namespace

int KeptThresholds(double target_distance_sq, double reference_distance_sq) {
  const int k = KeptQuick(target_distance_sq, reference_distance_sq);
  return k >= 0 ? k : KeptPlain(target_distance_sq, reference_distance_sq);
}

void FillLddt(const Structure& target, const Structure& reference, double threshold, std::size_t threads,
              Comparison& c) {
  // One slot per column holding a reference residue; its atoms are
  // [slot_first[s], slot_first[s + 1]) in the order gathered. The columns
  // are gathered in parts: each part counts its slots and atoms, and then
  // fills its share of the arrays from the counts of the parts before it.
  const std::size_t gather_parts = PartsFor(c.columns.size(), 4000, 64, threads);
  const auto column_share = [&](std::size_t k) { return c.columns.size() * k / gather_parts; };
  const auto kept_atom = [&](std::uint32_t a) {
    return !reference.atoms[a].is_hydrogen() && Finite(reference.coords[a]);
  };
  std::vector<std::size_t> slot_base(gather_parts + 1, 0), atom_base(gather_parts + 1, 0);
  RunParts(gather_parts, [&](std::size_t k) {
    for (std::size_t ci = column_share(k); ci < column_share(k + 1); ++ci) {
      if (c.columns[ci].reference < 0) continue;
      ++slot_base[k + 1];
      const Residue& res = reference.residues[static_cast<std::size_t>(c.columns[ci].reference)];
      for (std::uint32_t a = res.atom_begin; a < res.atom_end; ++a) atom_base[k + 1] += kept_atom(a) ? 1 : 0;
    }
  });
  for (std::size_t k = 0; k < gather_parts; ++k) {
    slot_base[k + 1] += slot_base[k];
    atom_base[k + 1] += atom_base[k];
  }
  std::vector<std::size_t> slot_column(slot_base.back()), slot_first(slot_base.back() + 1, atom_base.back());
  Atoms atoms(atom_base.back());
  // Per part, the atom pairs (places in atoms) whose target atoms a
  // symmetric group may exchange, and per residue its run of them.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> part_swaps(gather_parts);
  std::vector<std::vector<Swappable>> part_swappable(gather_parts);
  static const Name kCA("CA");
  RunParts(gather_parts, [&](std::size_t k) {
    auto slot = static_cast<std::uint32_t>(slot_base[k]);
    std::size_t next = atom_base[k];
    std::vector<std::pair<std::size_t, std::size_t>>& swaps = part_swaps[k];
    for (std::size_t ci = column_share(k); ci < column_share(k + 1); ++ci) {
      const ResiduePair& col = c.columns[ci];
      if (col.reference < 0) continue;
      slot_column[slot] = ci;
      slot_first[slot] = next;
      const std::int64_t t = col.aligned ? col.target : -1;
      const std::size_t first_atom = next;
      const Residue& res = reference.residues[static_cast<std::size_t>(col.reference)];
      for (std::uint32_t a = res.atom_begin; a < res.atom_end; ++a) {
        if (!kept_atom(a)) continue;
        LddtAtom& x = atoms[next++];
        x.ref = Point::Of(reference.coords[a]);
        x.tgt = {0, 0, 0};
        x.slot = slot;
        x.scored = true;
        x.has_target = false;
        x.ca = reference.atoms[a].name == kCA;
        if (t < 0) continue;
        const std::int64_t ta = FindHeavy(target, static_cast<std::size_t>(t), reference.atoms[a].name);
        if (ta >= 0 && Finite(target.coords[static_cast<std::size_t>(ta)])) {
          x.has_target = true;
          x.tgt = Point::Of(target.coords[static_cast<std::size_t>(ta)]);
        } else if (col.mutated) {
          x.scored = false;  // a name only the reference's residue type has
        }
      }
      const std::uint32_t own_slot = slot++;
      if (t < 0 || target.residues[static_cast<std::size_t>(t)].name != res.name) continue;
      // The place in atoms of the residue's atom of a name, taken in the
      // residue's order as above; -1 when absent or the target lacks it.
      const auto place = [&](const Name& name) -> std::int64_t {
        std::size_t at = first_atom;
        for (std::uint32_t a = res.atom_begin; a < res.atom_end; ++a) {
          if (!kept_atom(a)) continue;
          if (reference.atoms[a].name == name)
            return atoms[at].has_target ? static_cast<std::int64_t>(at) : -1;
          ++at;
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
      if (swaps.size() > first_swap) part_swappable[k].push_back({own_slot, first_swap, swaps.size()});
    }
  });
  std::vector<std::pair<std::size_t, std::size_t>> swaps;
  std::vector<Swappable> swappable;
  for (std::size_t k = 0; k < gather_parts; ++k) {
    const std::size_t offset = swaps.size();
    swaps.insert(swaps.end(), part_swaps[k].begin(), part_swaps[k].end());
    for (const Swappable& w : part_swappable[k])
      swappable.push_back({w.slot, w.first + offset, w.last + offset});
  }

  std::vector<std::size_t> order;
  const CellGrid grid(atoms, kLddtRadius, order, threads);
  const NearFilter filter(atoms, grid.origin());
  std::vector<std::size_t> place_of(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) place_of[order[k]] = k;

  // Each residue's naming against the others as the file names them;
  // the exchanges are made once every residue has chosen. Only the
  // exchanged atoms' pairs differ between the two namings.
  std::vector<char> swap_it(swappable.size(), 0);
  const std::size_t sym_parts = PartsFor(swappable.size(), 256, 64, threads);
  RunParts(sym_parts, [&](std::size_t part) {
    NearCache around;
    KeptChooser choose;
    for (std::size_t s = swappable.size() * part / sym_parts; s < swappable.size() * (part + 1) / sym_parts;
         ++s) {
      std::uint64_t as_named = 0, exchanged = 0;
      for (std::size_t k = swappable[s].first; k < swappable[s].last; ++k)
        for (int side = 0; side < 2; ++side) {
          const std::size_t i = place_of[side == 0 ? swaps[k].first : swaps[k].second];
          const std::size_t partner = place_of[side == 0 ? swaps[k].second : swaps[k].first];
          const Point own = atoms[i].tgt, other = atoms[partner].tgt;
          ForNear(atoms, grid, filter, i, kLddtRadius, around, [&](std::size_t j, double d2) {
            const LddtAtom& o = atoms[j];
            if (!o.scored || !o.has_target) return;
            as_named += static_cast<std::uint64_t>(choose(distance_sq(own, o.tgt), d2));
            exchanged += static_cast<std::uint64_t>(KeptPlain(distance_sq(other, o.tgt), d2));
          });
          choose.next();
        }
      swap_it[s] = exchanged > as_named ? 1 : 0;
    }
  });
  for (std::size_t s = 0; s < swappable.size(); ++s)
    if (swap_it[s])
      for (std::size_t k = swappable[s].first; k < swappable[s].last; ++k)
        std::swap(atoms[place_of[swaps[k].first]].tgt, atoms[place_of[swaps[k].second]].tgt);

  std::vector<Tally> per_slot;
  const Tallies tallies = TallyAll(atoms, grid, filter, slot_column.size(), per_slot, threads);
  c.lddt = tallies.all.score();
  c.lddt_ca = tallies.ca.score();
  for (std::size_t s = 0; s < slot_column.size(); ++s) c.columns[slot_column[s]].lddt = per_slot[s].score();

  // Each mutation's environment, marked per slot with the mutation's
  // stamp; mutations in parts, each part with marks of its own.
  std::vector<std::size_t> slot_of_column(c.columns.size(), SIZE_MAX);
  for (std::size_t s = 0; s < slot_column.size(); ++s) slot_of_column[slot_column[s]] = s;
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
      for (std::size_t k = slot_first[own]; k < slot_first[own + 1]; ++k)
        ForNear(atoms, grid, filter, place_of[k], kEnvironmentRadius, near, [&](std::size_t j, double) {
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
        for (std::size_t k1 = slot_first[s1]; k1 < slot_first[s1 + 1]; ++k1) {
          const std::size_t i = place_of[k1];
          if (!atoms[i].scored) continue;
          for (std::size_t k2 = slot_first[s2]; k2 < slot_first[s2 + 1]; ++k2) {
            const std::size_t j = place_of[k2];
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
