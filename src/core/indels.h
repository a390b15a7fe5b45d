// Reading the gaps of an engine comparison's alignment: insertions and
// deletions in the one-letter sequence-variant form, missing chain ends,
// residues a file declares without coordinates, chain breaks and modified
// residues. A pass over Compare's columns; the console program never
// takes it.
#pragma once

#include <string>

#include "core/compare.h"
#include "core/structure.h"

namespace quorel {

// Gives each of out's columns its status, adds a column for every
// unmodelled residue at its place in the sequence (the mutations' column
// indexes move with them), and fills out's indels, unmodelled, breaks,
// modifications and their counts. A chain break adds a warning to
// out.diagnostics. Linear in the columns, but for the alignment of a
// declared sequence with a chain's modelled residues.
void ReadGaps(const Structure& target, const Structure& reference, Comparison& out);

// The one-letter code a declared residue name counts as: its own or its
// alias's (MSE as MET), else its parent's when it names a modified
// residue; 'X' when it has none.
char DeclaredCode(std::string_view name);

}  // namespace quorel
