// Writers of atom lists as PDB files: a REMARK line with the creation
// time, one 54-column ATOM line per atom (serials from 0, hybrid-36 above
// 99999), and a closing "TER \n".
//
// The file is written beside path and renamed into place, so a failed
// write leaves no partial file and an existing file at path stays intact;
// a path that is not a regular file (such as /dev/stdout) is written
// directly. Both return false when the file cannot be created or written.
#pragma once

#include <string>

#include "model/resunit.h"

// Writes names in PDB naming (HN as H, HSD/HSE/HSP as HIS, ILE CD as CD1,
// ...), four-character names with their last character first (HD11 as
// 1HD1). resIndex is accepted and does not affect the output.
bool OutputStdPDB(const AtomList& atoms, const ResIndex& resIndex, const std::string& path);

// Writes names exactly as stored.
bool OutputPDB(const AtomList& atoms, const ResIndex& resIndex, const std::string& path);

// The complete file text that the writers produce (header line included).
std::string FormatPDB(const AtomList& atoms, bool pdbNaming);
