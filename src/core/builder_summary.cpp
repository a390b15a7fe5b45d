// The engine's summaries of a read: one diagnostic for the residues the
// dictionary lacks, one for the residues that lack heavy atoms.
#include <string>
#include <utility>

#include "core/builder.h"

namespace quorel {

void StructureBuilder::summarize() {
  if (unknown_count_ > 0) {
    std::string text =
        std::to_string(unknown_count_) +
        (unknown_count_ == 1 ? " residue the dictionary lacks (" : " residues the dictionary lacks (");
    for (std::size_t i = 0; i < unknown_names_.size() && i < 6; ++i)
      text += (i ? ", " : "") + unknown_names_[i];
    text += unknown_names_.size() > 6 ? ", ...)" : ")";
    diags_.push_back(make_note(DiagnosticKind::kUnknownResidues, "", std::move(text)));
  }
  if (missing_count_ > 0) {
    std::string text =
        std::to_string(missing_count_) +
        (missing_count_ == 1 ? " residue lacks heavy atoms (" : " residues lack heavy atoms (");
    for (std::size_t i = 0; i < missing_.size(); ++i) text += (i ? "; " : "") + missing_[i];
    text += missing_count_ > missing_.size() ? "; ...)" : ")";
    diags_.push_back(make_note(DiagnosticKind::kMissingAtoms, "", std::move(text)));
  }
}

}  // namespace quorel
