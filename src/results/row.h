// One result row (a target, or one model of it) as plain values: what
// the tables, the JSON document, the report and Python show, taken from a
// comparison and the two structures while they are at hand, or read back
// from a JSON document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/compare.h"
#include "core/structure.h"

namespace quorel::results {

struct ResidueRef {
  bool present = false;  // false on the gap side of a column
  std::string chain;
  std::int32_t number = 0;
  char icode = ' ';
  std::string name;  // as compared (aliases applied); as declared for an unmodelled residue
  // The file's name of a modified residue read as its parent ("SEP" for
  // SER), empty otherwise.
  std::string modified;
};

struct ResidueRow {
  ResidueRef reference, target;
  bool aligned = false;
  bool mutated = false;
  std::int32_t atoms = 0;
  double rmsd = kNaN, ca_deviation = kNaN, heavy_rmsd = kNaN;
  double lddt = kNaN;
  double pruned = kNaN;  // ResiduePair::pruned
  // kUnmodelled: every present side is a residue without coordinates.
  ColumnStatus status = ColumnStatus::kPaired;
};

struct IndelRow {
  IndelKind kind = IndelKind::kDeletion;
  std::string notation;
  std::int32_t deleted = 0, inserted = 0;
};

struct MutationRow {
  std::string notation;
  ResidueRef reference, target;
  double local_rmsd = kNaN, window_rmsd = kNaN;
  bool window_shifted = false;
  std::int32_t window_pairs = 0;
  // The environment's figures (Mutation): -1 and NaN when not computed;
  // env_above as reference residue notations ("A:L45").
  std::int32_t env_residues = -1;
  double env_lddt = kNaN;
  std::vector<std::string> env_above;
};

struct Row {
  std::string target;
  std::int32_t model = 1;
  bool ok = false;
  std::string error;  // why the row failed
  // The failure's kind: FailureName of the comparison's status, "input"
  // for a target that could not be read or compared; "" when ok.
  std::string failure;
  // Which figures exist: an unreadable target has none; a comparison that
  // failed after its alignment has the alignment's.
  bool has_alignment = false;
  bool has_fit = false;
  std::size_t aligned = 0, identical = 0;
  std::size_t fitted_atoms = 0;
  double rmsd = kNaN;
  double lddt = kNaN, lddt_ca = kNaN;
  double pruned_rmsd = kNaN, rmsd_all = kNaN;  // the pruned fit's (Comparison)
  std::size_t pruned_pairs = 0;
  double tm_score = kNaN, tm_score_target = kNaN, gdt_ts = kNaN, gdt_ha = kNaN;
  std::size_t target_residues = 0, reference_residues = 0;
  std::string chain_pairs;      // ChainPairsText
  std::string unpaired_chains;  // UnpairedText
  Transform motion;
  ScoreSet scores;  // the scores computed (Comparison::scores)
  std::vector<MutationRow> mutations;
  std::vector<ResidueRow> residues;
  std::vector<std::string> warnings;
  // The alignment's gaps (Comparison: indels, unmodelled, breaks,
  // modifications), with the lists as the tables show them.
  std::vector<IndelRow> indels;
  std::size_t insertions = 0, deletions = 0, n_term_missing = 0, c_term_missing = 0;
  std::size_t unmodelled = 0;  // residues; the list's runs and breaks count none
  std::vector<std::string> unmodelled_list, modification_list;

  double identity() const {
    return aligned == 0 ? 0.0 : static_cast<double>(identical) / static_cast<double>(aligned);
  }
  // As Comparison::coverage.
  double coverage() const {
    return reference_residues == 0 ? 0.0
                                   : static_cast<double>(aligned) / static_cast<double>(reference_residues);
  }
};

// The row of a comparison of target with reference; without residues,
// its per-residue rows are left empty (every other figure is made).
Row MakeRow(const std::string& target_name, std::int32_t model, const Structure& target,
            const Structure& reference, const Comparison& comparison, bool residues = true);

// The row of a target that could not be compared.
Row FailedRow(const std::string& target_name, std::int32_t model, std::string error);

}  // namespace quorel::results
