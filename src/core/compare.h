// Comparison of a target structure with a reference: per chain pair a
// global alignment of the one-letter sequences, the mutated pairs, one
// least-squares fit of all chain pairs together, per-residue deviations
// and a local fit around every mutation. Pure and deterministic: the same
// inputs give the same result on any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/diagnostics.h"
#include "core/structure.h"
#include "core/vec3.h"

namespace quorel {

enum class FitAtoms : std::uint8_t {
  kFirstFour,  // the first up-to-four heavy atoms of each pair in lockstep, up to the first differing name
  kBackbone,   // N, CA, C, O by name, those both residues have
  kCA,         // CA only
  kHeavy,      // every heavy atom both residues have by name
};

// The names of the fit rules, as the command line, the JSON document and
// Python give them: "backbone", "ca", "heavy", "first4".
const char* FitName(FitAtoms fit);
// The names as an error message lists them.
constexpr const char* kFitChoices = "backbone, ca, heavy or first4";
// The fit of a name FitName gives; none for any other text.
std::optional<FitAtoms> ParseFit(std::string_view name);

// The scores beyond the rigid fit a comparison computes when asked; each
// costs time, so none is on by default.
struct ScoreSet {
  bool lddt = false;  // lddt, lddt_ca, per-residue lddt, each mutation's environment
  bool tm = false;    // tm_score, tm_score_target
  bool gdt = false;   // gdt_ts, gdt_ha
  // The pruned fit's figures (CompareOptions::prune): asked for by its
  // cutoff, not by name, so neither "all" nor the names below hold it.
  bool prune = false;

  bool any() const { return lddt || tm || gdt; }
  static ScoreSet All() { return {true, true, true}; }
  bool operator==(const ScoreSet& o) const {
    return lddt == o.lddt && tm == o.tm && gdt == o.gdt && prune == o.prune;
  }
};

// The names of a score set as the command line, the JSON document and
// Python give them: "none", or those on, comma-separated, in the order
// "lddt,tm,gdt".
std::string ScoresName(ScoreSet scores);
// A set from "none", "all" or a comma-separated list of lddt, tm and gdt
// (repeats allowed); none for any other text.
std::optional<ScoreSet> ParseScores(std::string_view text);
// The names as an error message lists them.
constexpr const char* kScoreChoices = "lddt, tm, gdt (comma-separated), all or none";

struct ChainPairing {
  std::string target;
  std::string reference;
};

struct CompareOptions {
  FitAtoms fit = FitAtoms::kBackbone;
  bool exclude_mutated = false;  // leave mutated pairs out of the global fit
  int window = 16;               // aligned pairs of each mutation's local fit (WindowError)
  bool local_fits = true;
  // The per-residue figures (ResiduePair::fit_atoms, rmsd, ca_deviation,
  // heavy_rmsd); a caller that shows none leaves them unset and saves
  // moving every atom of the target.
  bool residue_figures = true;
  // Which target chain faces which reference chain; empty: by sequence
  // (PlanChains in chain_pairing.cpp; docs/batch.md has the rules). Only chains
  // holding a dictionary residue count.
  std::vector<ChainPairing> chains;
  // The bar for "the same protein": no chain pair below this identity
  // (identical / aligned pairs) is made, named ones included; a target
  // left with none fails with kNotSameProtein.
  double min_identity = 0.5;
  // Rows whose coverage (Comparison::coverage) is below this fail with
  // kLowCoverage.
  double min_coverage = 0.0;
  ScoreSet scores;  // the scores beyond the rigid fit to compute
  // Å: the environment residues of a mutation whose per-residue rmsd
  // exceeds it are listed (Mutation::env_above).
  double threshold = 2.0;
  // The most threads the scores of one large comparison take (0: one per
  // core); a caller comparing several at once gives each its share. The
  // figures are the same for every count.
  std::size_t threads = 0;
  // Å: the cutoff of the outlier-pruned fit (core/prune.h), whose motion
  // then moves the target and gives the per-residue figures; 0: the
  // plain fit alone.
  double prune = 0.0;
};

// Å: the pruned fit's cutoff when it is asked for without one.
constexpr double kDefaultPruneCutoff = 2.0;

// Why a local fit window of `window` pairs cannot be fitted under fit
// (fewer than two pairs, or than three with CA alone, leave the rotation
// undetermined); none when it can.
std::optional<std::string> WindowError(int window, FitAtoms fit);

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What an alignment column stands for once the chain pair's gaps are read
// (core/indels.h). A gap facing unmodelled residues or a chain break of
// the other side is kUnmatched, neither deleted nor inserted; target
// residues beyond the reference's ends are extra, counted nowhere.
enum class ColumnStatus : std::uint8_t {
  kPaired,        // a residue on both sides
  kDeleted,       // a reference residue the target lacks inside the chain
  kInserted,      // a target residue the reference lacks inside the chain
  kUnmodelled,    // a residue declared without coordinates (no residue index)
  kUnmatched,     // facing unmodelled residues or a chain break of the other side
  kNTermMissing,  // a reference residue before the target's first aligned one
  kCTermMissing,  // a reference residue after the target's last aligned one
  kNTermExtra,    // a target residue before the reference's first aligned one
  kCTermExtra,    // a target residue after the reference's last aligned one
};

// "paired", "deleted", "inserted", "unmodelled", "unmatched",
// "n_term_missing", "c_term_missing", "n_term_extra", "c_term_extra".
const char* ColumnStatusName(ColumnStatus status);
std::optional<ColumnStatus> ParseColumnStatus(std::string_view name);

// One alignment column of a chain pair: a residue pair, or a residue of
// one side facing a gap (-1 on the other).
struct ResiduePair {
  std::int32_t chain_pair = 0;
  std::int64_t target = -1;     // residue index in the target, -1 for a gap
  std::int64_t reference = -1;  // residue index in the reference
  bool aligned = false;         // both residues present and holding atoms
  bool mutated = false;         // aligned with different codes
  std::int32_t fit_atoms = 0;   // atoms of the pair under the fit rule
  double rmsd = kNaN;           // over those atoms after the global fit
  double ca_deviation = kNaN;   // CA-CA distance after the global fit
  double heavy_rmsd = kNaN;     // over common heavy atoms, symmetric groups resolved
  double lddt = kNaN;           // lDDT of the reference residue's atom pairs (ScoreSet::lddt)
  double pruned = kNaN;         // 1 when the pruned fit dropped the pair, 0 when it kept it
  ColumnStatus status = ColumnStatus::kPaired;
  // Indexes into Comparison::unmodelled of a kUnmodelled column's
  // residues, -1 for a side without one.
  std::int32_t target_unmodelled = -1, reference_unmodelled = -1;
};

struct Mutation {
  std::string notation;      // "A:I50A": reference chain, codes and number
  std::int64_t target = -1;  // residue indexes
  std::int64_t reference = -1;
  std::size_t column = 0;         // index into Comparison::columns
  double local_rmsd = kNaN;       // the mutated pair after its local fit
  double window_rmsd = kNaN;      // the window's fit atoms after the local fit
  bool window_shifted = false;    // the window reached an end or was short
  std::int32_t window_pairs = 0;  // aligned pairs of the window
  Transform local;                // the local fit
  // Its environment (ScoreSet::lddt): the reference residues with a heavy
  // atom within kEnvironmentRadius of its own, itself left out; -1 when
  // not computed.
  std::int32_t env_residues = -1;
  double env_lddt = kNaN;  // over the pairs holding an environment atom and none of its own
  // Column indexes of the environment's aligned pairs whose rmsd exceeds
  // CompareOptions::threshold, in column order.
  std::vector<std::size_t> env_above;
};

enum class IndelKind : std::uint8_t { kDeletion, kInsertion, kDuplication, kDelins };

// "deletion", "insertion", "duplication", "delins".
const char* IndelKindName(IndelKind kind);
std::optional<IndelKind> ParseIndelKind(std::string_view name);

// A run of internal gap columns of one chain pair, with the substitutions
// beside it, named in the one-letter sequence-variant form on the
// reference's numbers: "A:Q31_D32del", "A:K33_E34insGA", "A:G35dup",
// "A:Q31_D32delinsW". The notation takes the most C-terminal of the
// equivalent places in a repeat; the columns stay where the alignment put
// them.
struct Indel {
  IndelKind kind = IndelKind::kDeletion;
  std::string notation;
  std::int32_t chain_pair = 0;
  std::size_t column = 0;     // its first column, into Comparison::columns
  std::int32_t deleted = 0;   // reference residues facing gaps in the run
  std::int32_t inserted = 0;  // target residues facing gaps in the run
};

// A residue a file declares without coordinates, placed in a chain pair's
// sequence: from the file's list of unmodelled residues, or from its
// declared sequence aligned to the modelled residues (numbered then by
// counting from the modelled neighbours).
struct UnmodelledPlace {
  Side side = Side::kTarget;
  std::int32_t chain_pair = 0;
  std::string chain;
  Name name;        // as declared
  char code = 'X';  // one-letter code, of the parent for a modified name
  std::int32_t number = 0;
  char icode = ' ';
  std::size_t before = 0;  // modelled residues of its chain in the pair before it
};

// Two consecutive residues of one side's chain not joined by a peptide
// bond (C-N over kPeptideBreak) where the other side has residues between
// them, and the side declares nothing that fills the gap.
struct ChainBreak {
  Side side = Side::kTarget;
  std::int32_t chain_pair = 0;
  std::int64_t before = -1, after = -1;  // residue indexes
  double distance = kNaN;                // C-N in Å
};

// A residue pair with a modified residue (Residue::modified) on a side:
// "A:S20(SEP)" (target), "A:S(SEP)20" (reference), "A:S20T(TPO)" (mutated).
struct Modification {
  std::string notation;
  std::int64_t target = -1, reference = -1;
  std::size_t column = 0;
};

struct ChainPairResult {
  std::string target_chain, reference_chain;
  std::string target_sequence, reference_sequence;
  std::string target_aligned, reference_aligned;  // '-' for gaps
};

enum class CompareStatus : std::uint8_t {
  kOk,
  kNoFitAtoms,      // nothing to fit (no aligned pair with common atoms)
  kNotFinite,       // the fit or a moved coordinate is not finite
  kChainPairing,    // chains could not be paired
  kNotSameProtein,  // no chain pair reaches CompareOptions::min_identity
  kLowCoverage,     // coverage below CompareOptions::min_coverage
  kPruneFloor,      // the pruned fit would keep fewer than kPruneFloor pairs
};

// A failure's kind as the JSON document and Python name it: "chains",
// "no_fit_atoms", "not_finite", "identity", "coverage", "prune"; "" for
// kOk.
const char* FailureName(CompareStatus status);

struct Comparison {
  CompareStatus status = CompareStatus::kOk;
  std::string error;  // the cause when status is not kOk

  std::vector<ChainPairResult> chain_pairs;
  std::vector<ResiduePair> columns;  // every alignment column, chain pair by chain pair
  std::vector<Mutation> mutations;
  // Fit atoms, as atom indexes of target and reference, in fit order.
  std::vector<std::uint32_t> fit_target_atoms, fit_reference_atoms;

  Transform motion;  // target onto reference: x' = R x + t
  ScoreSet scores;   // the scores computed: those asked, once the fit is made
  // Superposition-free lDDT (ScoreSet::lddt, core/lddt.h): over the heavy
  // atoms of the paired chains, and over their CA atoms alone.
  double lddt = kNaN, lddt_ca = kNaN;
  double rmsd = kNaN;  // over the fit atoms after the plain fit
  // The pruned fit (ScoreSet::prune), which then gives motion: the RMSD
  // over the kept pairs' fit atoms, over all of them, and the pairs kept.
  double pruned_rmsd = kNaN, rmsd_all = kNaN;
  std::size_t pruned_pairs = 0;
  // The aligned CA pairs under their best superposition (ScoreSet::tm and
  // gdt, core/tm_score.h): TM-scores normalised by the reference's and by
  // the target's residues with a CA, GDT in percent of the reference's.
  double tm_score = kNaN, tm_score_target = kNaN;
  double gdt_ts = kNaN, gdt_ha = kNaN;
  std::size_t aligned = 0;          // aligned residue pairs
  std::size_t identical = 0;        // aligned pairs with equal codes
  std::size_t target_residues = 0;  // dictionary residues in the compared chains
  std::size_t reference_residues = 0;
  // Protein chains left out of every pair, by name, in file order.
  std::vector<std::string> unpaired_target, unpaired_reference;

  // The gaps read (core/indels.h): residue counts of the columns by status.
  std::vector<Indel> indels;
  std::vector<UnmodelledPlace> unmodelled;
  std::vector<ChainBreak> breaks;
  std::vector<Modification> modifications;
  std::size_t insertions = 0, deletions = 0;
  std::size_t n_term_missing = 0, c_term_missing = 0;

  Diagnostics diagnostics;

  double identity() const {
    return aligned == 0 ? 0.0 : static_cast<double>(identical) / static_cast<double>(aligned);
  }
  // Reference residues aligned over the reference residues of the paired
  // chains.
  double coverage() const {
    return reference_residues == 0 ? 0.0
                                   : static_cast<double>(aligned) / static_cast<double>(reference_residues);
  }
};

// The chain pairs used, target=reference, comma-separated ("B=A,C=B";
// a blank name as "_").
std::string ChainPairsText(const Comparison& c);
// The chains left unpaired: "target B,C; reference D", either side left
// out when it has none; "" when every chain was paired.
std::string UnpairedText(const Comparison& c);

Comparison Compare(const Structure& target, const Structure& reference, const CompareOptions& options);

// The target's coordinates moved by a comparison's motion.
std::vector<Vec3> MovedCoordinates(const Structure& target, const Transform& motion);

// A chain name as notations give it: "_" when blank.
std::string ChainLabel(std::string_view chain);

// The notation of a mutation: reference chain ('_' when blank), the
// reference residue's code, its number and insertion code, the target's
// code: "A:I50A", "_:K27BG".
std::string MutationNotation(std::string_view ref_chain, char ref_code, std::int32_t number, char icode,
                             char target_code);
// A reference residue as notations give it: chain, code ('X' for none)
// and number: "A:L45", "_:K27B".
std::string ResidueNotation(const Structure& s, std::size_t residue);

}  // namespace quorel
