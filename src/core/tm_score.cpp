// The superposition search behind the TM-score and GDT. Every search has a
// score (a TM-score with its d0, or a GDT fraction with its cutoff) and a
// selection radius. Each seed (tm_score.h says which) is fitted, then
// refined per search: the pairs within the radius (widened by 0.5 Å until
// it holds three) are fitted, re-selected and fitted again until the
// selection repeats. Every superposition met on the way is scored for
// every search, and each keeps its best. A selection a search has refined
// before leads where it led then, so it ends that trajectory: neighbouring
// seeds mostly converge on one core, and the seen-set keeps their cost to
// one pass over the pairs each.
#include "core/tm_score.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/compare_internal.h"
#include "core/superpose.h"

namespace quorel {

double TmD0(std::size_t length) {
  if (length <= 21) return 0.5;
  return 1.24 * std::cbrt(static_cast<double>(length) - 15.0) - 1.8;
}

std::size_t SeedStarts(std::size_t n) { return std::max<std::size_t>(16, n == 0 ? 1 : kSeedVisits / n); }

std::size_t PassBudget(std::size_t n) { return std::max<std::size_t>(4096, n == 0 ? 1 : kPassVisits / n); }

bool Exhaustive(std::size_t n) { return n * n * (n - 1) / 2 <= kExhaustiveVisits; }

namespace {

// Rounds of fit and re-selection per trajectory at most; a selection
// repeats long before on real pairs, a cycle ends here.
constexpr int kMaxRounds = 20;
constexpr double kWiden = 0.5;  // Å the radius grows by until it holds three pairs
constexpr std::size_t kMostSearches = 7;

// A selection's hash: the sum of its pairs' tags, pseudo-random 64-bit
// words, so that every search hashes in one vectorised pass.
std::uint64_t Tag(std::uint64_t i) {
  std::uint64_t h = (i + 1) * 0x9e3779b97f4a7c15ULL;
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 29;
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 32);
}

struct Search {
  bool tm = true;
  double scale_sq = 0.0;  // d0^2 of a TM-score, the cutoff^2 of a GDT fraction
  double radius = 0.0;    // of the refinement's selection
  double length = 0.0;    // normalising length
  double best = 0.0;      // sum (TM) or count (GDT) of the best superposition
  std::unordered_set<std::uint64_t> seen;
};

FitMoments Minus(const FitMoments& a, const FitMoments& b) {
  FitMoments d;
  d.n = a.n - b.n;
  d.mobile = a.mobile - b.mobile;
  d.fixed = a.fixed - b.fixed;
  d.squares = a.squares - b.squares;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d.cross[i][j] = a.cross[i][j] - b.cross[i][j];
  return d;
}

class Searcher {
 public:
  Searcher(const Vec3* target, const Vec3* reference, std::size_t n, std::vector<Search> searches)
      : mobile_(n), fixed_(n), d2_(n), tag_(n), prefix_(n + 1), searches_(std::move(searches)) {
    // About each side's centroid: the moments stay small and their
    // differences exact enough for a seed's fit.
    Vec3 cm, cf;
    for (std::size_t i = 0; i < n; ++i) {
      cm += target[i];
      cf += reference[i];
    }
    const double inv = n == 0 ? 0.0 : 1.0 / static_cast<double>(n);
    cm = cm * inv;
    cf = cf * inv;
    for (std::size_t i = 0; i < n; ++i) {
      mobile_[i] = target[i] - cm;
      fixed_[i] = reference[i] - cf;
      tag_[i] = Tag(i);
      prefix_[i + 1] = prefix_[i];
      prefix_[i + 1].add(mobile_[i], fixed_[i]);
    }
  }

  void Run(std::size_t max_starts) {
    const std::size_t n = mobile_.size();
    if (n == 0) return;
    std::vector<std::size_t> lengths;
    if (Exhaustive(n)) {
      for (std::size_t f = n; f >= 3; --f) lengths.push_back(f);
      max_starts = n;
      budget_ = SIZE_MAX;
    } else {
      for (std::size_t f = n; f > 4; f /= 2) lengths.push_back(f);
      budget_ = PassBudget(n);
    }
    if (lengths.empty() || lengths.back() > 4) lengths.push_back(std::min<std::size_t>(n, 4));
    // Round-robin over the lengths, so that a spent budget leaves every
    // length about the same share of its starts.
    std::vector<std::size_t> steps, counts;
    std::size_t rounds = 0;
    for (const std::size_t f : lengths) {
      const std::size_t positions = n - f + 1;
      const std::size_t step = (positions + max_starts - 1) / max_starts;
      steps.push_back(step);
      counts.push_back((positions + step - 1) / step);
      rounds = std::max(rounds, counts.back());
    }
    std::uint64_t first[kMostSearches];
    for (std::size_t k = 0; k < rounds; ++k)
      for (std::size_t l = 0; l < lengths.size(); ++l) {
        if (k >= counts[l]) continue;
        if (budget_ == 0) return;
        const std::size_t s = k * steps[l], f = lengths[l];
        const Transform seed = FitMotion(Minus(prefix_[s + f], prefix_[s]));
        Measure(seed);
        std::copy(hash_, hash_ + searches_.size(), first);
        bool moved = false;  // d2_ no longer the seed's
        for (std::size_t i = 0; i < searches_.size(); ++i) {
          if (searches_[i].seen.count(first[i]) != 0 || Complete(searches_[i])) continue;
          if (budget_ < 2) return;
          if (moved) Measure(seed, false);
          Refine(i, first[i]);
          moved = true;
        }
      }
  }

  const std::vector<Search>& searches() const { return searches_; }

  // A GDT fraction that holds every pair can rise no further.
  bool Complete(const Search& s) const { return !s.tm && s.best >= static_cast<double>(mobile_.size()); }

 private:
  // The squared distances under motion; with score, every search's score
  // of them, and the hash and size of its selection.
  void Measure(const Transform& motion, bool score = true) {
    const std::size_t n = mobile_.size(), m = searches_.size();
    for (std::size_t i = 0; i < n; ++i) d2_[i] = distance_sq(motion.apply(mobile_[i]), fixed_[i]);
    if (budget_ != SIZE_MAX) --budget_;
    if (!score) return;
    const double* d2 = d2_.data();
    const std::uint64_t* tag = tag_.data();
    for (std::size_t k = 0; k < m; ++k) {
      Search& s = searches_[k];
      // Plain loops, each vectorised; a GDT fraction counts the pairs its
      // selection holds (its radius is its cutoff).
      const double radius_sq = s.radius * s.radius;
      std::uint64_t hash = 0;
      std::size_t within = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const bool in = d2[i] <= radius_sq;
        hash += in ? tag[i] : 0;
        within += in ? 1 : 0;
      }
      double value = static_cast<double>(within);
      if (s.tm) {
        // Four running sums in a fixed order: the same bits on any
        // machine, and room for the divisions to overlap.
        const double inv = 1.0 / s.scale_sq;
        double part[4] = {};
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
          for (int j = 0; j < 4; ++j) part[j] += 1.0 / (1.0 + d2[i + j] * inv);
        for (; i < n; ++i) part[0] += 1.0 / (1.0 + d2[i] * inv);
        value = (part[0] + part[1]) + (part[2] + part[3]);
      }
      s.best = std::max(s.best, value);
      // Too few within the radius: Select widens it and hashes again.
      hash_[k] = within < 3 && within < n ? Select(s, nullptr) : hash;
    }
  }

  // The pairs within the search's radius, widened in steps until at
  // least three (or all, when there are fewer) are in; returns the hash
  // Measure gives a selection.
  std::uint64_t Select(const Search& s, std::vector<std::uint32_t>* out) const {
    const std::size_t n = d2_.size();
    double radius = s.radius, radius_sq = 0.0;
    std::size_t within = 0;
    for (std::size_t i = 0; i < n; ++i) within += d2_[i] <= radius * radius ? 1 : 0;
    if (n <= 3) {
      radius = INFINITY;
    } else if (within < 3) {
      // The third smallest distance, without sorting.
      double low[3] = {INFINITY, INFINITY, INFINITY};
      for (std::size_t i = 0; i < n; ++i) {
        double v = d2_[i];
        for (double& l : low)
          if (v < l) std::swap(v, l);
      }
      radius += kWiden * std::max(0.0, std::ceil((std::sqrt(low[2]) - radius) / kWiden));
      // Rounding can leave the square a hair short; at huge distances a
      // step of 0.5 no longer moves the radius, so no loop here.
      radius_sq = std::max(radius * radius, low[2]);
    }
    if (n <= 3 || within >= 3) radius_sq = radius * radius;
    std::uint64_t hash = 0;
    if (out != nullptr) out->clear();
    for (std::size_t i = 0; i < n; ++i)
      if (d2_[i] <= radius_sq) {
        hash += tag_[i];
        if (out != nullptr) out->push_back(static_cast<std::uint32_t>(i));
      }
    return hash;
  }

  // From the distances in d2_, whose selection for search k hashes to
  // hash: fit, re-select, until the selection repeats or was met before.
  void Refine(std::size_t k, std::uint64_t hash) {
    Search& s = searches_[k];
    for (int round = 0; round < kMaxRounds && budget_ > 0; ++round) {
      if (Complete(s) || !s.seen.insert(hash).second) return;
      Select(s, &selection_);
      FitMoments sums;
      for (const std::uint32_t i : selection_) sums.add(mobile_[i], fixed_[i]);
      Measure(FitMotion(sums));
      if (hash_[k] == hash) return;
      hash = hash_[k];
    }
  }

  std::vector<Vec3> mobile_, fixed_;
  std::vector<double> d2_;
  std::vector<std::uint64_t> tag_;
  std::vector<FitMoments> prefix_;
  std::vector<Search> searches_;
  std::vector<std::uint32_t> selection_;
  std::uint64_t hash_[kMostSearches] = {};
  std::size_t budget_ = 0;
};

}  // namespace

CaScores ScoreCaPairs(const Vec3* target, const Vec3* reference, std::size_t n,
                      const CaScoreOptions& options) {
  CaScores out;
  std::vector<Search> searches;
  const auto add_tm = [&](std::size_t length) {
    const double d0 = TmD0(length);
    Search s;
    s.scale_sq = d0 * d0;
    s.radius = std::clamp(d0, 4.5, 8.0);
    s.length = static_cast<double>(length);
    searches.push_back(std::move(s));
  };
  // A length of 0 has no score; equal lengths share one search.
  int tm_reference = -1, tm_target = -1;
  if (options.tm && options.reference_length > 0) {
    tm_reference = static_cast<int>(searches.size());
    add_tm(options.reference_length);
  }
  if (options.tm && options.target_length > 0) {
    if (options.target_length == options.reference_length) {
      tm_target = tm_reference;
    } else {
      tm_target = static_cast<int>(searches.size());
      add_tm(options.target_length);
    }
  }
  int gdt_first = -1;
  if (options.gdt && options.reference_length > 0) {
    gdt_first = static_cast<int>(searches.size());
    for (const double cutoff : kGdtCutoffs) {
      Search s;
      s.tm = false;
      s.scale_sq = cutoff * cutoff;
      s.radius = cutoff;
      s.length = static_cast<double>(options.reference_length);
      searches.push_back(std::move(s));
    }
  }
  if (searches.empty()) return out;
  Searcher searcher(target, reference, n, std::move(searches));
  searcher.Run(options.seed_starts > 0 ? options.seed_starts : SeedStarts(n));
  const std::vector<Search>& done = searcher.searches();
  const auto score = [&](int k) {
    return done[static_cast<std::size_t>(k)].best / done[static_cast<std::size_t>(k)].length;
  };
  if (tm_reference >= 0) out.tm_score = score(tm_reference);
  if (tm_target >= 0) out.tm_score_target = score(tm_target);
  if (gdt_first >= 0) {
    for (int c = 0; c < 5; ++c) out.gdt_fraction[c] = 100.0 * score(gdt_first + c);
    out.gdt_ha =
        (out.gdt_fraction[0] + out.gdt_fraction[1] + out.gdt_fraction[2] + out.gdt_fraction[3]) / 4.0;
    out.gdt_ts =
        (out.gdt_fraction[1] + out.gdt_fraction[2] + out.gdt_fraction[3] + out.gdt_fraction[4]) / 4.0;
  }
  return out;
}

}  // namespace quorel

namespace quorel {

void ScoreAlignedCa(const Structure& target, const Structure& reference, ScoreSet scores, Comparison& out) {
  const auto ca = [](const Structure& s, std::int64_t residue) -> const Vec3* {
    if (residue < 0) return nullptr;
    const std::int64_t a = s.find_atom(static_cast<std::size_t>(residue), "CA");
    if (a < 0) return nullptr;
    const Vec3& p = s.coords[static_cast<std::size_t>(a)];
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) ? &p : nullptr;
  };
  // Every residue of the compared chains sits in one column; the lengths
  // count those with a CA, the pairs are the aligned columns with both.
  std::vector<Vec3> mobile, fixed;
  CaScoreOptions o;
  o.tm = scores.tm;
  o.gdt = scores.gdt;
  for (const ResiduePair& col : out.columns) {
    if (col.status == ColumnStatus::kUnmodelled) continue;
    const Vec3* t = ca(target, col.target);
    const Vec3* r = ca(reference, col.reference);
    o.target_length += t != nullptr ? 1 : 0;
    o.reference_length += r != nullptr ? 1 : 0;
    if (col.aligned && t != nullptr && r != nullptr) {
      mobile.push_back(*t);
      fixed.push_back(*r);
    }
  }
  const CaScores s = ScoreCaPairs(mobile.data(), fixed.data(), mobile.size(), o);
  out.tm_score = s.tm_score;
  out.tm_score_target = s.tm_score_target;
  out.gdt_ts = s.gdt_ts;
  out.gdt_ha = s.gdt_ha;
}

}  // namespace quorel
