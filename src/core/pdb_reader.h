// The engine's PDB record reader: ATOM and HETATM records (HETATM only
// under the engine's rules), TER, MODEL and ENDMDL, in the format's real
// conventions (hybrid-36 serials and residue numbers, four-character and
// left-justified atom names, the element column, segments as chains).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/builder.h"
#include "core/diagnostics.h"
#include "core/dictionary.h"
#include "core/memory.h"
#include "core/structure.h"

namespace quorel {

// Parses PDB text into a structure under the engine's rules. Lines end at LF, CR or CR LF; a
// byte-order mark at the start is skipped.
Structure ParsePdb(std::string_view text, const std::string& path, const Dictionary& dictionary,
                   const BuildOptions& options, Diagnostics& diagnostics);

// The same, releasing the text as soon as its lines are taken apart (a
// large file then need not stay in memory beside its structure).
Structure ParsePdb(std::string&& text, const std::string& path, const Dictionary& dictionary,
                   const BuildOptions& options, Diagnostics& diagnostics);

// Reads a PDB file. Throws FileError when it cannot be opened or read,
// FileCutShort (a FileError) when it was cut short while it was read.
Structure ReadPdb(const std::string& path, const Dictionary& dictionary, const BuildOptions& options,
                  Diagnostics& diagnostics);

// The same under the console program's reading (the builder's console
// rules, ATOM records only; BuildOptions::side, chunks and threads hold).
Structure ParseConsolePdb(std::string_view text, const std::string& path, const Dictionary& dictionary,
                          const ConsoleReading& console, const BuildOptions& options,
                          Diagnostics& diagnostics);
Structure ReadConsolePdb(const std::string& path, const Dictionary& dictionary, const ConsoleReading& console,
                         const BuildOptions& options, Diagnostics& diagnostics);

// Reads what a PDB header declares beyond the atom records, its REMARK
// 465 and SEQRES lines in file order, into s, as ParsePdb does (for
// structures whose header lines come from elsewhere).
void ReadPdbDeclarations(const std::vector<std::string>& lines, Structure& s);

// The residue number field (columns 23-26): four characters, a letter
// followed by three digits or letters of the same case, are hybrid-36
// (A000 is 10000); anything else reads as strtol reads it.
std::int32_t ReadResidueNumber(std::string_view field);

}  // namespace quorel
