// What a file's name says: the structure extensions (.pdb .ent .cif
// .mmcif, each also with .gz, letter case ignored) and gzip.
#pragma once

#include <string>
#include <string_view>

#include "formats/detect.h"

namespace quorel {

// Whether a name ends in .gz, letter case ignored (X.PDB.GZ).
bool HasGzExtension(std::string_view name);

// True for a name ending in a structure extension, with something before it.
bool IsStructureName(std::string_view name);

// The format a name's extension suggests (.gz passed over), kUnknown when
// it suggests none.
Format FormatOfName(std::string_view name);

// name without its structure extension and .gz; name as it is when it
// has none.
std::string WithoutStructureExtension(std::string name);

}  // namespace quorel
