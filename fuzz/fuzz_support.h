// Shared pieces of the fuzz targets: a private scratch directory for the
// input files, a silenced standard output, the shipped dictionary, and
// plain re-readings of PDB lines that the targets compare the readers with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/resunit.h"

namespace fuzz {

// Reports a broken invariant on standard error and aborts, so that the
// fuzzer keeps the input and the replay test fails.
[[noreturn]] void Fail(const char* what, const char* file, int line);

#define FUZZ_CHECK(cond)                                  \
  do {                                                    \
    if (!(cond)) ::fuzz::Fail(#cond, __FILE__, __LINE__); \
  } while (0)

// Points file descriptor 1 at /dev/null (once per process): the code under
// test prints its reports there.
void SilenceStdout();

// Path of name inside a scratch directory of this process (on /dev/shm
// when it exists), removed with its content when the process ends.
std::string ScratchPath(const std::string& name);

// Writes the bytes to ScratchPath(name) and returns that path.
std::string WriteScratch(const std::string& name, std::string_view bytes);

// Empties the four dictionary tables.
void ClearDictionary();

// Loads the shipped dictionary into empty tables; a no-op once loaded.
void LoadShippedDictionary();

// Lines as the readers see them: split at line feeds, which are dropped;
// a last line without a line feed counts when it is not empty.
std::vector<std::string_view> SplitLines(std::string_view text);

// Tokens split at white space, as stream extraction splits text.
std::vector<std::string> Tokens(std::string_view text);

// [sign]digits[.digits] with at most 7 digits: read alike by every number
// parser and exact enough in a float to compare bit for bit.
bool SimpleNumber(const std::string& token);

// Re-reads an ATOM line straight from the column table with strtol and
// strtod: false when the line is not kept (shorter than 54 characters, not
// ATOM, a later alternate location, or, with hydrogenTest, H in column 78).
// pdbNaming chooses the PDB atom-name rule and name table over the names
// as written.
bool ReferenceRecord(std::string_view line, bool pdbNaming, bool hydrogenTest, ResUnit& rec);

// Structure-file lines: split at LF, CR or CR LF; a byte-order mark at the
// start is dropped.
std::vector<std::string_view> SplitPdbLines(std::string_view text);

// Every kept line of text, in file order; breaks, when given, gets one
// entry per kept line: a TER, MODEL or ENDMDL record stands before it
// (since the kept line before).
AtomList ReferenceRecords(std::string_view text, bool pdbNaming, bool hydrogenTest,
                          std::vector<bool>* breaks = nullptr);

// Groups kept records into residues the way the indexed readers do: a
// residue ends where the number, insertion code or chain of the next kept
// record differs, or a break stands before it; it is named by its last record, dropped when the dictionary
// lacks the name, and otherwise gives the first record of each dictionary
// name in dictionary order.
void GroupByDictionary(const AtomList& kept, AtomList& atoms, ResIndex& resIndex,
                       const std::vector<bool>* breaks = nullptr);

// Names as the standard writer puts them into columns 13-16 and 18-21:
// dictionary naming back to PDB naming, four-character names rotated.
void WrittenNames(const ResUnit& atom, std::string& resName, std::string& atomName);

// Structural invariants of an indexed reading with the dictionary loaded:
// every coord has 3 entries; resIndex starts at or above 0, never
// decreases and stays within the atom list; the atoms of each residue
// share number and insertion code and bear distinct names of one
// dictionary type, in that type's order.
void CheckIndexed(const AtomList& atoms, const ResIndex& resIndex);

// Field-by-field equality; coordinates compared bit for bit.
bool SameAtom(const ResUnit& a, const ResUnit& b);

// Checks that two atom lists are equal, atom by atom.
void CheckSameAtoms(const AtomList& got, const AtomList& want);

}  // namespace fuzz
