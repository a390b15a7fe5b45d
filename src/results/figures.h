// Every figure of a result, declared once: its names, unit and meaning,
// where a comparison and a row hold it, and its decimals. The tables, the
// JSON document, the report's table and Python's attributes and columns
// are made from these lists, in their order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/compare.h"
#include "results/row.h"

namespace quorel::results {

// Which part of a comparison a figure comes from: a row without it has no
// value ("-" in the TSV, null in JSON, None in Python). A score's figures
// (kLddt, kTm, kGdt) exist only when the run asked for the score, and the
// tables and the JSON document have their columns and keys only then, so
// that a run without scores writes what it always did.
enum class Needs : std::uint8_t { kAlignment, kFit, kLddt, kTm, kGdt, kPrune };

// Whether a run computing scores shows the figures that need needs.
inline bool Shown(Needs needs, ScoreSet scores) {
  switch (needs) {
    case Needs::kLddt:
      return scores.lddt;
    case Needs::kTm:
      return scores.tm;
    case Needs::kGdt:
      return scores.gdt;
    case Needs::kPrune:
      return scores.prune;
    default:
      return true;
  }
}

// A figure of each alignment column; NaN where it cannot be measured
// ("-" in the TSV, null in JSON, NaN in Python).
struct ResidueFigure {
  const char* name;  // TSV column, JSON key, Python column
  const char* unit;  // "" for none
  const char* meaning;
  double ResiduePair::*engine;  // where the comparison has it
  double ResidueRow::*row;      // where a row keeps it
  int decimals;                 // in the TSV
  Needs needs = Needs::kFit;    // a score's figure is shown only when asked
  // A yes/no figure: 1 or 0 in the TSV and Python, true or false in JSON.
  bool flag = false;
};

inline constexpr ResidueFigure kResidueFigures[] = {
    {"rmsd", "\xC3\x85", "RMSD over the pair's fit atoms after the global fit", &ResiduePair::rmsd,
     &ResidueRow::rmsd, 3},
    {"ca_deviation", "\xC3\x85", "CA-CA distance after the global fit", &ResiduePair::ca_deviation,
     &ResidueRow::ca_deviation, 3},
    {"heavy_rmsd", "\xC3\x85", "RMSD over the common heavy atoms, symmetric groups resolved",
     &ResiduePair::heavy_rmsd, &ResidueRow::heavy_rmsd, 3},
    {"lddt", "", "lDDT of the atom pairs holding an atom of the reference residue (0 to 1)",
     &ResiduePair::lddt, &ResidueRow::lddt, 4, Needs::kLddt},
    {"pruned", "", "Whether the pruned fit dropped the pair (1) or kept it (0); missing outside the fit",
     &ResiduePair::pruned, &ResidueRow::pruned, 0, Needs::kPrune, true},
};

// A figure of each row (a target, or one model of it).
struct TargetFigure {
  const char* name;    // TSV column
  const char* json;    // JSON key
  const char* python;  // Comparison attribute; nullptr: none (Python has its own)
  const char* label;   // the report table's column; nullptr: not there
  const char* unit;    // "" for none
  const char* meaning;
  Needs needs;
  int decimals;                 // in the TSV and the report; 0: a count
  double (*value)(const Row&);  // nullptr for a text or list figure
  // Where the summary table has it: after its error column (where new
  // figures go, so that existing columns keep their places) or before its
  // mutation list.
  bool after_error;
  // A text figure's value ("-" in the TSV when empty, a string in JSON
  // and Python); nullptr for a number.
  std::string (*text)(const Row&) = nullptr;
  // A list of notations instead of a number: space-separated in the TSV
  // ("-" when empty), an array of strings in JSON, a list of str in Python.
  std::vector<std::string> (*list)(const Row&) = nullptr;
};

inline std::vector<std::string> IndelList(const Row& r) {
  std::vector<std::string> out;
  out.reserve(r.indels.size());
  for (const IndelRow& in : r.indels) out.push_back(in.notation);
  return out;
}

inline constexpr TargetFigure kTargetFigures[] = {
    {"aligned", "aligned", "aligned", "aligned", "", "Aligned residue pairs.", Needs::kAlignment, 0,
     [](const Row& r) { return static_cast<double>(r.aligned); }, false},
    {"identity", "identity", "identity", "identity", "", "Identical / aligned pairs.", Needs::kAlignment, 4,
     [](const Row& r) { return r.identity(); }, false},
    {"mutations", "mutation_count", nullptr, "mutations", "", "Mutated pairs.", Needs::kAlignment, 0,
     [](const Row& r) { return static_cast<double>(r.mutations.size()); }, false},
    {"fitted_atoms", "fitted_atoms", "fitted_atoms", "fitted atoms", "", "Atom pairs of the global fit.",
     Needs::kFit, 0, [](const Row& r) { return static_cast<double>(r.fitted_atoms); }, false},
    {"rmsd", "rmsd", "rmsd", "RMSD", "\xC3\x85", "RMSD of the global fit in \xC3\x85.", Needs::kFit, 3,
     [](const Row& r) { return r.rmsd; }, false},
    {"target_residues", "target_residues", "target_residues", nullptr, "",
     "Dictionary residues in the target's compared chains.", Needs::kAlignment, 0,
     [](const Row& r) { return static_cast<double>(r.target_residues); }, true},
    {"reference_residues", "reference_residues", "reference_residues", nullptr, "",
     "Dictionary residues in the reference's compared chains.", Needs::kAlignment, 0,
     [](const Row& r) { return static_cast<double>(r.reference_residues); }, true},
    {"chain_pairs", "chain_pairs", "chain_pairs", "chains", "",
     "The chain pairs compared, target=reference, comma-separated (\"B=A,C=B\").", Needs::kAlignment, 0,
     nullptr, true, [](const Row& r) { return r.chain_pairs; }},
    {"unpaired_chains", "unpaired_chains", "unpaired_chains", nullptr, "",
     "Protein chains left out of every pair (\"target B; reference C\"), empty when none.", Needs::kAlignment,
     0, nullptr, true, [](const Row& r) { return r.unpaired_chains; }},
    {"coverage", "coverage", "coverage", "coverage", "",
     "Reference residues aligned / reference residues in the paired chains.", Needs::kAlignment, 4,
     [](const Row& r) { return r.coverage(); }, true},
    {"insertions", "insertions", "insertions", nullptr, "",
     "Target residues facing gaps inside the reference's chains.", Needs::kAlignment, 0,
     [](const Row& r) { return static_cast<double>(r.insertions); }, true},
    {"deletions", "deletions", "deletions", nullptr, "",
     "Reference residues facing gaps inside the target's chains.", Needs::kAlignment, 0,
     [](const Row& r) { return static_cast<double>(r.deletions); }, true},
    {"indel_list", "indel_list", "indel_list", "indels", "",
     "Insertions, deletions, duplications and delins, as A:Q31_D32del, A:K33_E34insGA, A:G35dup, "
     "A:Q31_D32delinsW.",
     Needs::kAlignment, 0, nullptr, true, nullptr, &IndelList},
    {"n_term_missing", "n_term_missing", "n_term_missing", nullptr, "",
     "Reference residues before the target's first aligned residue of each chain pair.", Needs::kAlignment, 0,
     [](const Row& r) { return static_cast<double>(r.n_term_missing); }, true},
    {"c_term_missing", "c_term_missing", "c_term_missing", nullptr, "",
     "Reference residues after the target's last aligned residue of each chain pair.", Needs::kAlignment, 0,
     [](const Row& r) { return static_cast<double>(r.c_term_missing); }, true},
    {"unmodelled", "unmodelled", "unmodelled", nullptr, "",
     "Residues the files declare without coordinates, on both sides.", Needs::kAlignment, 0,
     [](const Row& r) { return static_cast<double>(r.unmodelled); }, true},
    {"unmodelled_list", "unmodelled_list", "unmodelled_list", nullptr, "",
     "Unmodelled residues and chain breaks by side, as ref:A:G1, target:A:R305_A309, target:A:K33_E34break.",
     Needs::kAlignment, 0, nullptr, true, nullptr, [](const Row& r) { return r.unmodelled_list; }},
    {"modifications", "modifications", "modifications", nullptr, "",
     "Residue pairs with a modified residue read as its parent.", Needs::kAlignment, 0,
     [](const Row& r) { return static_cast<double>(r.modification_list.size()); }, true},
    {"modification_list", "modification_list", "modification_list", nullptr, "",
     "Modified residues, as A:S20(SEP) (target), A:S(SEP)20 (reference), A:S20T(TPO) (mutated).",
     Needs::kAlignment, 0, nullptr, true, nullptr, [](const Row& r) { return r.modification_list; }},
    {"lddt", "lddt", "lddt", "lDDT", "",
     "Superposition-free lDDT over the heavy-atom pairs of the reference within 15 \xC3\x85 (0 to 1).",
     Needs::kLddt, 4, [](const Row& r) { return r.lddt; }, true},
    {"lddt_ca", "lddt_ca", "lddt_ca", "lDDT CA", "", "lDDT over the CA atoms alone (0 to 1).", Needs::kLddt,
     4, [](const Row& r) { return r.lddt_ca; }, true},
    {"pruned_rmsd", "pruned_rmsd", "pruned_rmsd", "pruned RMSD", "\xC3\x85",
     "RMSD of the pruned fit over the fit atoms of the pairs it kept, in \xC3\x85 (--prune).", Needs::kPrune,
     3, [](const Row& r) { return r.pruned_rmsd; }, true},
    {"pruned_pairs", "pruned_pairs", "pruned_pairs", "pruned pairs", "",
     "Residue pairs the pruned fit kept (--prune).", Needs::kPrune, 0,
     [](const Row& r) { return static_cast<double>(r.pruned_pairs); }, true},
    {"rmsd_all", "rmsd_all", "rmsd_all", "RMSD all", "\xC3\x85",
     "RMSD over all the fit atoms under the pruned fit, in \xC3\x85 (--prune).", Needs::kPrune, 3,
     [](const Row& r) { return r.rmsd_all; }, true},
    {"tm_score", "tm_score", "tm_score", "TM-score", "",
     "TM-score of the aligned CA pairs under their best superposition, normalised by the reference's "
     "residues with a CA (0 to 1).",
     Needs::kTm, 4, [](const Row& r) { return r.tm_score; }, true},
    {"tm_score_target", "tm_score_target", "tm_score_target", "TM-score (target)", "",
     "TM-score normalised by the target's residues with a CA (0 to 1).", Needs::kTm, 4,
     [](const Row& r) { return r.tm_score_target; }, true},
    {"gdt_ts", "gdt_ts", "gdt_ts", "GDT_TS", "%",
     "Mean share of the reference's residues within 1, 2, 4 and 8 \xC3\x85 under the best superposition for "
     "each, in percent.",
     Needs::kGdt, 2, [](const Row& r) { return r.gdt_ts; }, true},
    {"gdt_ha", "gdt_ha", "gdt_ha", "GDT_HA", "%", "As gdt_ts within 0.5, 1, 2 and 4 \xC3\x85, in percent.",
     Needs::kGdt, 2, [](const Row& r) { return r.gdt_ha; }, true},
};

// Whether row has figure f.
inline bool Has(const Row& row, const TargetFigure& f) {
  switch (f.needs) {
    case Needs::kAlignment:
      return row.has_alignment;
    case Needs::kFit:
      return row.has_fit;
    default:
      return row.has_fit && Shown(f.needs, row.scores);
  }
}

}  // namespace quorel::results
