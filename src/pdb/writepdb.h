// Writers of atom lists as PDB files: a REMARK line with the creation
// time, one 54-column ATOM line per atom (serials from 0, hybrid-36 above
// 99999), and a closing "TER \n".
//
// Residue numbers beyond 9999 are written in hybrid-36 (A000 follows
// 9999), so every field keeps its columns. A list with a value that no
// field can hold (a coordinate outside -999.999 to 9999.999 after rounding
// or not finite, a residue number below -999 or beyond "zzzz") is refused.
//
// The file is written by quorel::io::WriteFileAtomic (io/atomic_file.h):
// beside path and renamed into place, so a failed write leaves no partial
// file and an existing file at path stays intact; /dev/stdout and other
// open descriptors are written in place. Both writers return false, and
// write nothing, when the list is refused or the file cannot be written.
#pragma once

#include <optional>
#include <string>

#include "core/console_compare.h"
#include "core/structure.h"
#include "model/resunit.h"

// Writes names in PDB naming (HN as H, HSD/HSE/HSP as HIS, ILE CD as CD1,
// ...), four-character names with their last character first (HD11 as
// 1HD1). resIndex is accepted and does not affect the output.
bool OutputStdPDB(const AtomList& atoms, const ResIndex& resIndex, const std::string& path);

// Writes names exactly as stored.
bool OutputPDB(const AtomList& atoms, const ResIndex& resIndex, const std::string& path);

// The complete file text that the writers produce (header line included),
// or nothing when the list is refused.
std::optional<std::string> FormatPDB(const AtomList& atoms, bool pdbNaming);

// The standard writer's file of a structure's atoms, in list order, at the
// given coordinates (one per atom, rounded to single precision), with the
// chain, number and insertion code of each atom's residue and the residue
// name of its own record.
std::optional<std::string> FormatStructurePDB(const quorel::Structure& structure,
                                              const std::vector<quorel::Vec3>& coords);
bool OutputStructurePDB(const quorel::Structure& structure, const std::vector<quorel::Vec3>& coords,
                        const std::string& path);
// The same with every atom moved by the console motion as it is written
// (quorel::ConsoleMoved): the same bytes as writing the moved array.
bool OutputStructurePDB(const quorel::Structure& structure, const quorel::ConsoleMotion& motion,
                        const std::string& path);
