// The superposition search behind the TM-score and GDT. Every search has a
// score (a TM-score with its d0, or a GDT fraction with its cutoff) and a
// selection radius. Seeds are runs of consecutive pairs of n, n/2, n/4 ...
// down to 4 pairs; each seed is fitted, then refined: the pairs within the
// radius (widened by 0.5 Å until it holds three) are fitted, re-selected
// and fitted again until the selection repeats. Every superposition met on
// the way is scored for every search, and each keeps its best. A selection
// a search has refined before leads where it led then, so it ends that
// trajectory: neighbouring seeds mostly converge on one core, and the
// seen-set keeps their cost to one pass each.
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

std::size_t SeedStarts(std::size_t n) { return std::max<std::size_t>(32, n == 0 ? 1 : kSeedVisits / n); }

bool Exhaustive(std::size_t n) { return n * n * (n - 1) / 2 <= kExhaustiveVisits; }

namespace {

// Rounds of fit and re-selection per trajectory at most; a selection
// repeats long before on real pairs, a cycle ends here.
constexpr int kMaxRounds = 20;
constexpr double kWiden = 0.5;  // Å the radius grows by until it holds three pairs

struct Search {
  bool tm = true;
  double scale_sq = 0.0;  // d0^2 of a TM-score, the cutoff^2 of a GDT fraction
  double radius = 0.0;    // of the refinement's selection
  double length = 0.0;    // normalising length
  double best = 0.0;      // sum (TM) or count (GDT) of the best superposition
  std::unordered_set<std::uint64_t> seen;
};

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

std::uint64_t HashOf(const std::vector<std::uint32_t>& selection) {
  std::uint64_t h = Mix(selection.size() + 0x9e3779b97f4a7c15ULL);
  for (const std::uint32_t i : selection) h = Mix(h ^ (i + 0x9e3779b97f4a7c15ULL + (h << 6)));
  return h;
}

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
      : mobile_(n), fixed_(n), d2_(n), prefix_(n + 1), searches_(std::move(searches)) {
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
    } else {
      for (std::size_t f = n; f > 4; f /= 2) lengths.push_back(f);
    }
    if (lengths.empty() || lengths.back() > 4) lengths.push_back(std::min<std::size_t>(n, 4));
    std::vector<std::vector<std::uint32_t>> first(searches_.size());
    for (const std::size_t f : lengths) {
      const std::size_t positions = n - f + 1;
      const std::size_t step = (positions + max_starts - 1) / max_starts;
      for (std::size_t s = 0; s < positions; s += step) {
        Measure(FitMotion(Minus(prefix_[s + f], prefix_[s])));
        for (std::size_t k = 0; k < searches_.size(); ++k) Select(searches_[k], first[k]);
        for (std::size_t k = 0; k < searches_.size(); ++k) Refine(searches_[k], first[k]);
      }
    }
  }

  const std::vector<Search>& searches() const { return searches_; }

 private:
  // The squared distances under motion, and every search's score of them.
  void Measure(const Transform& motion) {
    const std::size_t n = mobile_.size();
    for (std::size_t i = 0; i < n; ++i) d2_[i] = distance_sq(motion.apply(mobile_[i]), fixed_[i]);
    for (Search& s : searches_) {
      double v = 0.0;
      if (s.tm) {
        const double inv = 1.0 / s.scale_sq;
        for (std::size_t i = 0; i < n; ++i) v += 1.0 / (1.0 + d2_[i] * inv);
      } else {
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; ++i) count += d2_[i] <= s.scale_sq ? 1 : 0;
        v = static_cast<double>(count);
      }
      s.best = std::max(s.best, v);
    }
  }

  // The pairs within the search's radius, widened in steps until at
  // least three (or all, when there are fewer) are in.
  void Select(const Search& s, std::vector<std::uint32_t>& out) const {
    const std::size_t n = d2_.size();
    double radius = s.radius;
    if (n > 3) {
      std::size_t within = 0;
      for (std::size_t i = 0; i < n; ++i) within += d2_[i] <= radius * radius ? 1 : 0;
      if (within < 3) {
        std::vector<double> copy = d2_;
        std::nth_element(copy.begin(), copy.begin() + 2, copy.end());
        const double third = std::sqrt(copy[2]);
        radius += kWiden * std::max(0.0, std::ceil((third - radius) / kWiden));
        while (radius * radius < copy[2]) radius += kWiden;
      }
    } else {
      radius = INFINITY;
    }
    out.clear();
    for (std::size_t i = 0; i < n; ++i)
      if (d2_[i] <= radius * radius) out.push_back(static_cast<std::uint32_t>(i));
  }

  void Refine(Search& s, std::vector<std::uint32_t>& selection) {
    for (int round = 0; round < kMaxRounds; ++round) {
      if (!s.seen.insert(HashOf(selection)).second) return;
      FitMoments sums;
      for (const std::uint32_t i : selection) sums.add(mobile_[i], fixed_[i]);
      Measure(FitMotion(sums));
      Select(s, next_);
      if (next_ == selection) return;
      selection.swap(next_);
    }
  }

  std::vector<Vec3> mobile_, fixed_;
  std::vector<double> d2_;
  std::vector<FitMoments> prefix_;
  std::vector<Search> searches_;
  std::vector<std::uint32_t> next_;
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
