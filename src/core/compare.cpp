/*
 * Compares a target structure with a reference and turns the settings and outcomes of that
 * comparison into text and back. Compare hands an empty result to CompareEngine, which fills it
 * stage by stage: chain plan, alignment columns, coverage check, atom matching, global fit,
 * optional pruned fit, then the optional figures and scores. A stage that fails sets status and
 * error and stops the run, so the later stages can rely on what the earlier ones left. The parsers
 * for fits, column statuses and indel kinds look names up through the matching name functions,
 * which keeps both directions in step.
 */
#include "core/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/chain_pairing_internal.h"
#include "core/compare_internal.h"
#include "core/deviation.h"
#include "core/deviation_internal.h"
#include "core/indels.h"
#include "core/lddt.h"
#include "core/prune.h"
#include "core/superpose.h"

namespace quorel {

const char* FitName(FitAtoms fit) {
  switch (fit) {
    case FitAtoms::kFirstFour:
      return "first4";
    case FitAtoms::kBackbone:
      return "backbone";
    case FitAtoms::kCA:
      return "ca";
    case FitAtoms::kHeavy:
      return "heavy";
  }
  // Reached only by a value outside the cases above; ParseFit tries just the listed fits, so "?"
  // never parses.
  return "?";
}

std::optional<FitAtoms> ParseFit(std::string_view name) {
  // A new fit needs an entry in this list as well as a case in FitName, or its name is refused
  // here.
  for (const FitAtoms f : {FitAtoms::kBackbone, FitAtoms::kCA, FitAtoms::kHeavy, FitAtoms::kFirstFour})
    if (name == FitName(f)) return f;
  return std::nullopt;
}

// Joins the chosen scores in a fixed order, so lddt and gdt give "lddt,gdt" whatever order they
// were asked for in. An empty set gives "none", which ParseScores reads back; prune is not
// written.
std::string ScoresName(ScoreSet scores) {
  std::string text;
  const auto add = [&text](bool on, const char* name) {
    if (on) text += (text.empty() ? "" : ",") + std::string(name);
  };
  add(scores.lddt, "lddt");
  add(scores.tm, "tm");
  add(scores.gdt, "gdt");
  return text.empty() ? "none" : text;
}

// Reads "none", "all" or a comma-separated list. The two words stand only alone: "none,tm" is
// refused, as are spaces, an empty text and a trailing comma, since each leaves an item that
// matches no score. Repeating a score does no harm.
std::optional<ScoreSet> ParseScores(std::string_view text) {
  if (text == "none") return ScoreSet{};
  if (text == "all") return ScoreSet::All();
  ScoreSet s;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = text.find(',', at);
    // For "lddt,tm" the first comma is at 4, giving "lddt"; the next item starts at 5, finds no
    // comma and runs to the end of the text.
    const std::string_view item = text.substr(at, comma == std::string_view::npos ? comma : comma - at);
    if (item == "lddt")
      s.lddt = true;
    else if (item == "tm")
      s.tm = true;
    else if (item == "gdt")
      s.gdt = true;
    else
      return std::nullopt;
    if (comma == std::string_view::npos) return s;
    at = comma + 1;
  }
}

const char* ColumnStatusName(ColumnStatus status) {
  switch (status) {
    case ColumnStatus::kPaired:
      return "paired";
    case ColumnStatus::kDeleted:
      return "deleted";
    case ColumnStatus::kInserted:
      return "inserted";
    case ColumnStatus::kUnmodelled:
      return "unmodelled";
    case ColumnStatus::kUnmatched:
      return "unmatched";
    case ColumnStatus::kNTermMissing:
      return "n_term_missing";
    case ColumnStatus::kCTermMissing:
      return "c_term_missing";
    case ColumnStatus::kNTermExtra:
      return "n_term_extra";
    case ColumnStatus::kCTermExtra:
      return "c_term_extra";
  }
  return "?";
}

std::optional<ColumnStatus> ParseColumnStatus(std::string_view name) {
  // Walks the numeric values from 0 up to kCTermExtra, so a status numbered after that one would
  // have a name but would not parse.
  for (int s = 0; s <= static_cast<int>(ColumnStatus::kCTermExtra); ++s)
    if (name == ColumnStatusName(static_cast<ColumnStatus>(s))) return static_cast<ColumnStatus>(s);
  return std::nullopt;
}

const char* IndelKindName(IndelKind kind) {
  switch (kind) {
    case IndelKind::kDeletion:
      return "deletion";
    case IndelKind::kInsertion:
      return "insertion";
    case IndelKind::kDuplication:
      return "duplication";
    case IndelKind::kDelins:
      return "delins";
  }
  return "?";
}

std::optional<IndelKind> ParseIndelKind(std::string_view name) {
  for (const IndelKind k :
       {IndelKind::kDeletion, IndelKind::kInsertion, IndelKind::kDuplication, IndelKind::kDelins})
    if (name == IndelKindName(k)) return k;
  return std::nullopt;
}

// An empty name and a single space both become "_", so a blank chain stays visible in the
// notation.
std::string ChainLabel(std::string_view chain) {
  return chain.empty() || chain == " " ? std::string("_") : std::string(chain);
}

// A blank chain with codes A and V gives "_:A", then the residue number text, then "V". The number
// and insertion code are those the caller passes; nothing is looked up here.
std::string MutationNotation(std::string_view ref_chain, char ref_code, std::int32_t number, char icode,
                             char target_code) {
  std::string text = ChainLabel(ref_chain);
  text += ':';
  text += ref_code;
  text += ResidueNumberText(number, icode);
  text += target_code;
  return text;
}

std::string ResidueNotation(const Structure& s, std::size_t residue) {
  const Residue& r = s.residues[residue];
  // An unknown residue comes back as '?' and is written X.
  const char code = OneLetterCode(r.name.view());
  return ChainLabel(s.chain_of(residue)) + ":" + (code == '?' ? 'X' : code) +
         ResidueNumberText(r.number, r.icode);
}

// Keeps the order of target.coords, so an atom index into the target also fits the returned list.
std::vector<Vec3> MovedCoordinates(const Structure& target, const Transform& motion) {
  std::vector<Vec3> out(target.coords.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = motion.apply(target.coords[i]);
  return out;
}

// Returns the message for a window that is too small, or nullopt when it will do. CA gives one
// atom per residue and a rotation needs three points, hence the higher minimum: a window of 2
// passes for the backbone but is refused for CA.
std::optional<std::string> WindowError(int window, FitAtoms fit) {
  const int least = fit == FitAtoms::kCA ? 3 : 2;
  if (window >= least) return std::nullopt;
  return std::to_string(window) + (window == 1 ? " pair" : " pairs") + " cannot fix a local fit" +
         (fit == FitAtoms::kCA ? " of CA atoms (give 3 or more)" : " (give 2 or more)");
}

const char* FailureName(CompareStatus status) {
  switch (status) {
    case CompareStatus::kOk:
      return "";
    case CompareStatus::kNoFitAtoms:
      return "no_fit_atoms";
    case CompareStatus::kNotFinite:
      return "not_finite";
    case CompareStatus::kChainPairing:
      return "chains";
    case CompareStatus::kNotSameProtein:
      return "identity";
    case CompareStatus::kLowCoverage:
      return "coverage";
    case CompareStatus::kPruneFloor:
      return "prune";
  }
  return "";
}

// Writes target before reference for each pair, in the order of chain_pairs, such as "A=B,_=C"
// where the second target chain is blank.
std::string ChainPairsText(const Comparison& c) {
  const auto label = [](const std::string& n) { return n.empty() || n == " " ? std::string("_") : n; };
  std::string text;
  for (const ChainPairResult& p : c.chain_pairs)
    text += (text.empty() ? "" : ",") + label(p.target_chain) + "=" + label(p.reference_chain);
  return text;
}

// Gives, for example, "target B,C; reference D", leaving out a side with nothing unpaired. The
// names are joined as stored, because CompareEngine has already turned blank ones into "_".
std::string UnpairedText(const Comparison& c) {
  const auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ",") + n;
    return text;
  };
  std::string text;
  if (!c.unpaired_target.empty()) text = "target " + list(c.unpaired_target);
  if (!c.unpaired_reference.empty())
    text += (text.empty() ? "" : "; ") + std::string("reference ") + list(c.unpaired_reference);
  return text;
}

namespace {

std::string ChainName(const Structure& s, std::uint32_t chain) {
  const std::string& n = s.chains[chain].name;
  return n.empty() || n == " " ? "_" : n;
}

// Fills out in place. After an early return it still holds what the earlier stages wrote, so
// status must be read before the figures.
void CompareEngine(const Structure& target, const Structure& reference, const CompareOptions& options,
                   Comparison& out) {
  ChainPlan plan = PlanChains(target, reference, options);
  // Recorded before the status check, so a failed pairing also reports the unpaired chains it was
  // given.
  for (const std::uint32_t c : plan.unpaired_target) out.unpaired_target.push_back(ChainName(target, c));
  for (const std::uint32_t c : plan.unpaired_reference)
    out.unpaired_reference.push_back(ChainName(reference, c));
  if (plan.status != CompareStatus::kOk) {
    out.status = plan.status;
    out.error = std::move(plan.error);
    return;
  }
  if (!out.unpaired_target.empty() || !out.unpaired_reference.empty()) {
    Diagnostic d;
    d.kind = DiagnosticKind::kUnpairedChains;
    d.stage = Stage::kSequence;
    d.text = "chains left unpaired: " + UnpairedText(out);
    out.diagnostics.push_back(std::move(d));
  }
  for (std::size_t p = 0; p < plan.pairs.size(); ++p) {
    PlannedPair& pp = plan.pairs[p];
    // Walk has to run before the moves below, which empty the sequences and alignments it is
    // passed. The index p is also the pair's place in chain_pairs, as one entry is added per turn.
    Walk(target, reference, pp.target, pp.reference, pp.target_aligned, pp.reference_aligned,
         static_cast<std::int32_t>(p), out);
    out.target_residues += pp.target.residues.size();
    out.reference_residues += pp.reference.residues.size();
    ChainPairResult cp;
    cp.target_chain = std::move(pp.target.chain);
    cp.reference_chain = std::move(pp.reference.chain);
    cp.target_sequence = std::move(pp.target.sequence);
    cp.reference_sequence = std::move(pp.reference.sequence);
    cp.target_aligned = std::move(pp.target_aligned);
    cp.reference_aligned = std::move(pp.reference_aligned);
    out.chain_pairs.push_back(std::move(cp));
  }
  ReadGaps(target, reference, out);
  // The comparison is strict: a coverage equal to the minimum passes, and a minimum of 0 lets even
  // zero coverage through.
  if (out.coverage() < options.min_coverage) {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "coverage %.2f of the reference (--min-coverage %g): too little of it aligned? "
                  "--min-coverage 0 compares anyway",
                  out.coverage(), options.min_coverage);
    out.status = CompareStatus::kLowCoverage;
    out.error = buf;
    return;
  }
  // The pruned fit's units: the fitted pairs holding fit atoms.
  const bool prune = options.prune > 0.0;
  // Points at the atom lists in out, which are still empty here; they are filled before FitPruned
  // reads them.
  FitUnits units{&out.fit_target_atoms, &out.fit_reference_atoms, {}};
  std::vector<std::size_t> unit_columns;
  // Every aligned pair's atoms, matched by name once for the fit, the
  // per-residue figures and the local fits (without the figures, only the
  // fit's).
  const PairAtoms atoms =
      MatchPairAtoms(target, reference, out.columns, options.fit, options.residue_figures);
  // The fitted pairs' atoms, copied into lists sized once.
  const auto fitted = [&](const ResiduePair& col) {
    // Both passes below use this one test. If they differed, the second could write beyond the
    // lists or leave unset entries at their end.
    return col.aligned && !(options.exclude_mutated && col.mutated);
  };
  std::size_t fit_count = 0;
  for (std::size_t k = 0; k < out.columns.size(); ++k)
    if (fitted(out.columns[k])) fit_count += atoms.fit[k].size();
  out.fit_target_atoms.resize(fit_count);
  out.fit_reference_atoms.resize(fit_count);
  std::size_t n = 0;
  for (std::size_t k = 0; k < out.columns.size(); ++k) {
    if (!fitted(out.columns[k])) continue;
    const std::size_t before = n;
    const PairAtoms::Span s = atoms.fit[k];
    // One index n serves both lists, so entry n of the target list always faces entry n of the
    // reference list.
    for (std::uint32_t i = s.begin; i < s.end; ++i, ++n) {
      out.fit_target_atoms[n] = atoms.fit_target[i];
      out.fit_reference_atoms[n] = atoms.fit_reference[i];
    }
    // A pair without fit atoms gets no unit. With 4, 0 and 4 atoms in columns 0, 1 and 2, the
    // units begin at 0 and 4 and unit_columns holds 0 and 2.
    if (prune && n > before) {
      units.begin.push_back(before);
      unit_columns.push_back(k);
    }
  }
  // Closes the last unit: unit u runs from begin[u] up to begin[u + 1]. In the example above begin
  // ends as 0, 4, 8.
  if (prune) units.begin.push_back(n);
  if (out.fit_target_atoms.empty()) {
    out.status = CompareStatus::kNoFitAtoms;
    // The second message also covers aligned pairs that were all left out as mutated.
    out.error = out.aligned == 0 ? "no aligned residue pair" : "no atoms to fit";
    return;
  }
  // The target is the mobile side, so the motion carries target coordinates onto the reference.
  std::vector<Vec3> mobile(n), fixed(n);
  for (std::size_t i = 0; i < n; ++i) {
    mobile[i] = target.coords[out.fit_target_atoms[i]];
    fixed[i] = reference.coords[out.fit_reference_atoms[i]];
  }
  const Superposition sup = Superpose(mobile.data(), fixed.data(), mobile.size());
  if (!sup.ok || !sup.motion.is_finite()) {
    out.status = CompareStatus::kNotFinite;
    out.error = "the fit is not finite";
    return;
  }
  out.motion = sup.motion;
  // Stays the value of the unpruned fit even when pruning replaces the motion below; the pruned
  // fit reports its own in pruned_rmsd and rmsd_all.
  out.rmsd = sup.rmsd;
  if (prune) {
    const PrunedFit pruned = FitPruned(target, reference, units, options.prune);
    if (!pruned.ok) {
      out.status = pruned.too_few ? CompareStatus::kPruneFloor : CompareStatus::kNotFinite;
      out.error = pruned.error;
      return;
    }
    out.motion = pruned.motion;
    out.pruned_rmsd = pruned.rmsd;
    out.rmsd_all = pruned.rmsd_all;
    out.pruned_pairs = pruned.kept;
    // Flags from FitPruned are numbered by unit, so unit_columns leads each back to its column.
    // Columns without a unit are not touched.
    for (std::size_t u = 0; u < unit_columns.size(); ++u)
      out.columns[unit_columns[u]].pruned = pruned.dropped[u] ? 1.0 : 0.0;
    out.scores.prune = true;
  }
  // Comes after pruning because the deviations must be measured with the final motion.
  if (options.residue_figures)
    FillDeviations(MovedCoordinates(target, out.motion), target, reference, atoms, out.columns);
  if (options.scores.tm || options.scores.gdt) {
    ScoreAlignedCa(target, reference, options.scores, out);
    // The flags in out.scores are set only once a score has been run, so after an early return
    // they do not claim figures that were not computed.
    out.scores.tm = options.scores.tm;
    out.scores.gdt = options.scores.gdt;
  }
  if (options.local_fits)
    ComputeLocalFits(target, reference, out.columns, atoms, options.window, out.mutations);
  if (options.scores.lddt) {
    FillLddt(target, reference, options.threshold, options.threads, out);
    out.scores.lddt = true;
  }
}

}  // namespace

// Starts from a fresh result on each call; failures found by the engine come back in its status
// and error.
Comparison Compare(const Structure& target, const Structure& reference, const CompareOptions& options) {
  Comparison out;
  CompareEngine(target, reference, options, out);
  return out;
}

}  // namespace quorel
