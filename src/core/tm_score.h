// Scores of aligned CA pairs under their best superposition: the TM-score
// and the global distance test (GDT), each the largest value a seeded
// search of superpositions finds. The pairs are fixed: no realignment.
#pragma once

#include <cstddef>
#include <limits>

#include "core/vec3.h"

namespace quorel {

// The cutoffs of GDT's fractions, in Å: GDT_HA is the mean of the first
// four, GDT_TS of the last four.
inline constexpr double kGdtCutoffs[5] = {0.5, 1.0, 2.0, 4.0, 8.0};

// The TM-score's distance scale for a normalising length: 0.5 Å up to 21
// residues, 1.24 (L - 15)^(1/3) - 1.8 beyond.
double TmD0(std::size_t length);

// The seeds of the search over n pairs. Up to 51 pairs (while the
// seeds' pair visits, n^2 (n-1)/2, stay within kExhaustiveVisits) every
// run of 3 or more consecutive pairs seeds and nothing bounds the search.
// Beyond, runs of n, n/2, n/4 ... pairs down to 4 seed, each length
// sliding with step 1 over at most SeedStarts(n) start positions, evenly
// spaced when there are more (step 1 for every length up to about 720
// pairs); the lengths take turns, and the search stops after
// PassBudget(n) passes over the pairs, seeds' and refinements' together:
// about 2^27 pair visits at most up to 32,768 pairs, a cost growing like
// n beyond.
inline constexpr std::size_t kExhaustiveVisits = std::size_t{1} << 16;
inline constexpr std::size_t kSeedVisits = std::size_t{1} << 19;
inline constexpr std::size_t kPassVisits = std::size_t{1} << 27;
bool Exhaustive(std::size_t n);
// Start positions per seed length at most: kSeedVisits / n, at least 16.
std::size_t SeedStarts(std::size_t n);
// Passes over the pairs at most: kPassVisits / n, at least 4096.
std::size_t PassBudget(std::size_t n);

struct CaScoreOptions {
  bool tm = true;
  bool gdt = true;
  // Residues with a CA on each side (in the compared chains): the
  // normalising lengths of tm_score (and GDT) and of tm_score_target.
  std::size_t reference_length = 0;
  std::size_t target_length = 0;
  // Start positions per seed fragment length at most; 0: SeedStarts(n).
  std::size_t seed_starts = 0;
};

struct CaScores {
  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  double tm_score = kNone;         // normalised by the reference's length
  double tm_score_target = kNone;  // by the target's
  // Percent of the reference's residues within each of kGdtCutoffs.
  double gdt_fraction[5] = {kNone, kNone, kNone, kNone, kNone};
  double gdt_ts = kNone, gdt_ha = kNone;  // percent
};

// The scores of the n pairs target[i], reference[i], in alignment order
// (seed fragments are runs of consecutive pairs). A length of 0 leaves its
// scores NaN; no pairs with a length score 0. Deterministic.
CaScores ScoreCaPairs(const Vec3* target, const Vec3* reference, std::size_t n,
                      const CaScoreOptions& options);

}  // namespace quorel
