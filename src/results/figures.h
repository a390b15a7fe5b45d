// Every figure of a result, declared once: its names, unit and meaning,
// where a comparison and a row hold it, and its decimals. The tables, the
// JSON document, the report's table and Python's attributes and columns
// are made from these lists, in their order.
#pragma once

#include <cstdint>
#include <string>

#include "core/compare.h"
#include "results/row.h"

namespace quorel::results {

// A figure of each alignment column; NaN where it cannot be measured
// ("-" in the TSV, null in JSON, NaN in Python).
struct ResidueFigure {
  const char* name;  // TSV column, JSON key, Python column
  const char* unit;  // "" for none
  const char* meaning;
  double ResiduePair::*engine;  // where the comparison has it
  double ResidueRow::*row;      // where a row keeps it
  int decimals;                 // in the TSV
};

inline constexpr ResidueFigure kResidueFigures[] = {
    {"rmsd", "\xC3\x85", "RMSD over the pair's fit atoms after the global fit", &ResiduePair::rmsd,
     &ResidueRow::rmsd, 3},
    {"ca_deviation", "\xC3\x85", "CA-CA distance after the global fit", &ResiduePair::ca_deviation,
     &ResidueRow::ca_deviation, 3},
    {"heavy_rmsd", "\xC3\x85", "RMSD over the common heavy atoms, symmetric groups resolved",
     &ResiduePair::heavy_rmsd, &ResidueRow::heavy_rmsd, 3},
};

// Which part of a comparison a per-target figure comes from: a row
// without it has no value ("-" in the TSV, null in JSON, None in Python).
enum class Needs : std::uint8_t { kAlignment, kFit };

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
  double (*value)(const Row&);  // nullptr for a text figure
  // Where the summary table has it: after its error column (where new
  // figures go, so that existing columns keep their places) or before its
  // mutation list.
  bool after_error;
  // A text figure's value ("-" in the TSV when empty, a string in JSON
  // and Python); nullptr for a number.
  std::string (*text)(const Row&) = nullptr;
};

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
    {"chain_pairs", "chain_pairs", "chain_pairs", nullptr, "",
     "The chain pairs compared, target=reference, comma-separated (\"B=A,C=B\").", Needs::kAlignment, 0,
     nullptr, true, [](const Row& r) { return r.chain_pairs; }},
    {"unpaired_chains", "unpaired_chains", "unpaired_chains", nullptr, "",
     "Protein chains left out of every pair (\"target B; reference C\"), empty when none.", Needs::kAlignment,
     0, nullptr, true, [](const Row& r) { return r.unpaired_chains; }},
    {"coverage", "coverage", "coverage", nullptr, "",
     "Reference residues aligned / reference residues in the paired chains.", Needs::kAlignment, 4,
     [](const Row& r) { return r.coverage(); }, true},
};

// Whether row has figure f.
inline bool Has(const Row& row, const TargetFigure& f) {
  return f.needs == Needs::kFit ? row.has_fit : row.has_alignment;
}

}  // namespace quorel::results
