// The text of a structure file with every atom moved by a rigid motion and
// every other byte kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/structure.h"
#include "core/vec3.h"
#include "formats/detect.h"

namespace quorel {

// The models a moved copy holds. model: the model as compared, read from
// this very text (its atoms' lines place it), to hold alone, moved by its
// own fit, so that a viewer's first state is the model the figures are
// about; nullptr: the whole text. PDB: the lines outside MODEL ... ENDMDL
// blocks and the block of the model's atoms; once another block is left
// out, CONECT records naming a serial no kept atom has are dropped, and
// MASTER (its counts no longer hold). mmCIF: the _atom_site rows of the
// model's run of one pdbx_PDB_model_num (the others cut out with their
// lines) and the _atom_site_anisotrop rows but those of atoms cut out (by
// id). A text of one model comes out whole. whole_if_first: the whole
// text when the model is the text's first (a comparison of the first
// model only, which writes the file as it is).
struct MovedModels {
  const Structure* model = nullptr;
  bool whole_if_first = false;
};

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
//
// models: every model, or one model alone (see MovedModels).
std::string MoveText(std::string_view original_text, Format format, const Transform& motion,
                     const std::string& name = "", const Structure* read = nullptr,
                     const MovedModels& models = {});

// MoveText of a text the caller gives up: a PDB text of every model is
// moved where it stands, without a copy. The text is given up even when
// this throws.
std::string MoveOwnText(std::string&& original_text, Format format, const Transform& motion,
                        const std::string& name = "", const Structure* read = nullptr,
                        const MovedModels& models = {});

}  // namespace quorel
