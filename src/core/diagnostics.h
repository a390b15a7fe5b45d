// Warnings and errors of a read or a comparison, as data. Each record keeps
// the exact text the console program prints, so that front end can print
// it at the point where it belongs; other front ends send it elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorel {

enum class Side : std::uint8_t { kNone, kTarget, kReference };

enum class DiagnosticKind : std::uint8_t {
  kOpenError,        // the file cannot be opened
  kUnknownResidue,   // one residue the dictionary lacks (console reader)
  kUnknownResidues,  // summary: residues the dictionary lacks in one file
  kMissingAtom,      // one heavy atom missing from a residue (console reader)
  kMissingAtoms,     // summary: residues lacking heavy atoms in one file
  kUnknownCode,      // a dictionary residue without a one-letter code
  kNameMismatch,     // a residue pair whose leading atoms differ in name
  kSolverFailed,     // the eigen-solver did not converge
  kFormat,           // something of the file's format the reader passed over
  kUnpairedChains,   // protein chains the comparison left out of every pair
  kChainBreak,       // a gap of the alignment at a chain break, not an insertion or deletion
};

// Where in the console report a record belongs.
enum class Stage : std::uint8_t { kRead, kSequence, kMutatedRmsd, kFitRmsd, kFit };

struct Diagnostic {
  DiagnosticKind kind = DiagnosticKind::kFormat;
  Side side = Side::kNone;
  Stage stage = Stage::kRead;
  std::string file;       // the input's path, when it comes from one
  std::int64_t line = 0;  // 1-based line of the file, 0 when none
  std::string residue;    // such as "A:ALA12", when it concerns one
  std::string text;       // the message, without a final line end
};

using Diagnostics = std::vector<Diagnostic>;

// Diagnostics as one line per kind, naming file ("file:line: text"), with
// the count of the others of that kind; the first one's line when it has
// one. Tabs and line ends become spaces. What the front ends show.
std::vector<std::string> DiagnosticLines(const Diagnostics& diagnostics, const std::string& file);

}  // namespace quorel
