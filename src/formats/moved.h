// The text of a structure file with every atom moved by a rigid motion and
// every other byte kept.
#pragma once

#include <string>
#include <string_view>

#include "core/structure.h"
#include "core/vec3.h"
#include "formats/detect.h"

namespace quorel {

// PDB: the coordinates of every ATOM and HETATM record (columns 31-54, as
// %8.3f) and the six U values of every ANISOU record (columns 29-70, in
// 1e-4 A^2, rotated as R U R^T and rounded); shorter lines, and records
// whose fields the reader skips, are kept as they are. A coordinate is
// read as the PDB reader reads it, so every atom compared is moved. mmCIF: the Cartn_x/y/z values of every
// _atom_site row, written with as many decimals as the original (at least 3, trailing zeros past the
// original's count dropped), and the U[i][j] and B[i][j] values of the
// _atom_site_anisotrop of its data block (at least 4 and 2 decimals). Text
// holding two _atom_site tables is refused whole, as the reader refuses it:
// never half of its atoms moved.
// Coordinates are taken as the engine's readers take them: the double
// nearest the text, PDB and mmCIF alike.
// Throws Error (naming name and the line) for a coordinate that does not
// fit its PDB columns after the move, an mmCIF value that is not a
// number, a motion that is not finite, and CIF text the reader would refuse.
//
// read, when given, is the structure the engine's PDB reader made of this
// very text: the coordinates of the records its atoms came from are taken
// from it instead of being read again (the same doubles; a third faster).
std::string MoveText(std::string_view original_text, Format format, const Transform& motion,
                     const std::string& name = "", const Structure* read = nullptr);

}  // namespace quorel
