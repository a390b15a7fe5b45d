// The engine's structure model: contiguous coordinates, atoms, residues,
// and chains and models as spans over them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/name.h"
#include "core/vec3.h"

namespace quorel {

struct Atom {
  Name name;            // dictionary naming for dictionary residues, else as read
  Name element;         // as the file gives it ("C", "SE"); empty when absent
  Name res_name;        // the residue name of the atom's own record, as it enters the dictionary
  char altloc = ' ';    // alternate location, ' ' when none
  bool hetero = false;  // a HETATM record
  float occupancy = 1.0f;
  float b_factor = 0.0f;
  std::int32_t serial = 0;
  std::int64_t line = 0;  // 1-based line of the record in its file, 0 when unknown

  // Hydrogens are never fitted or measured.
  bool is_hydrogen() const {
    if (!element.empty()) return element.size() == 1 && (element[0] == 'H' || element[0] == 'D');
    // Without an element column: dictionary and PDB hydrogen names start
    // with H (HN, HA, HG11), older ones with a digit and H (1HD1).
    if (name.empty()) return false;
    if (name[0] == 'H') return true;
    return name.size() > 1 && name[0] >= '0' && name[0] <= '9' && name[1] == 'H';
  }
};

struct Residue {
  std::uint32_t chain = 0;  // index into Structure::chains
  std::int32_t number = 0;
  char icode = ' ';
  Name name;               // as it enters the dictionary (MSE read as MET: "MET")
  Name file_name;          // as written in the file
  std::int32_t type = -1;  // dictionary type number, -1 when the dictionary lacks it
  std::uint32_t atom_begin = 0, atom_end = 0;
  bool hetero = false;
  // A modified residue read as its parent (file_name "SEP", name "SER").
  bool modified = false;

  std::uint32_t atom_count() const { return atom_end - atom_begin; }
  bool known() const { return type >= 0; }
};

struct Chain {
  std::string name;        // PDB column 22, or the segment; mmCIF names have several characters
  std::int32_t model = 1;  // model serial number
  std::uint32_t residue_begin = 0, residue_end = 0;
};

struct Model {
  std::int32_t serial = 1;  // MODEL record or pdbx_PDB_model_num; 1 when the file has none
  std::uint32_t chain_begin = 0, chain_end = 0;
};

// A residue a file declares for a chain but gives no coordinates for:
// REMARK 465, or an mmCIF _pdbx_poly_seq_scheme row without an author
// number.
struct UnmodelledResidue {
  std::string chain;        // as Chain::name
  std::int32_t model = 0;   // the model serial it is missing from; 0: every model
  Name name;                // the residue name as declared
  std::int32_t number = 0;  // author number (pdb_seq_num in mmCIF)
  char icode = ' ';
};

// A chain's declared sequence without numbers (SEQRES; mmCIF
// _entity_poly_seq through the entity's author chains).
struct DeclaredSequence {
  std::string chain;
  std::vector<Name> residues;  // residue names in order
};

struct Structure {
  std::string path;          // where it was read from, for messages
  std::vector<Vec3> coords;  // one per atom, parallel to atoms
  std::vector<Atom> atoms;
  std::vector<Residue> residues;
  std::vector<Chain> chains;
  std::vector<Model> models;
  // What the file declares beyond its atom records. lists_unmodelled: the
  // file lists its unmodelled residues by number (REMARK 465 or
  // _pdbx_poly_seq_scheme), so an empty list means none.
  bool lists_unmodelled = false;
  std::vector<UnmodelledResidue> unmodelled;
  std::vector<DeclaredSequence> declared;

  std::size_t known_residue_count() const;
  // "A:ALA12" style label of a residue (chain "_" when blank).
  std::string residue_label(std::size_t residue) const;
  // Index of the atom named name in a residue, -1 when absent.
  std::int64_t find_atom(std::size_t residue, std::string_view name) const;
  // The chain name of a residue.
  const std::string& chain_of(std::size_t residue) const { return chains[residues[residue].chain].name; }
  // A copy of one model (serial), with its chains and residues renumbered.
  Structure model(std::int32_t serial) const;
};

// The models of a structure that a comparison takes, as serial numbers in
// file order: the first one, or all; {1} for a structure without models.
std::vector<std::int32_t> ComparedModels(const Structure& structure, bool all);

// The reference as compared: its model serial (0: the first model), or the
// whole structure when it has one model at most. name is for messages.
// Throws Error "name: the reference has no model N" for a serial it lacks
// (serial > 0) and "name: the reference has no residue the dictionary
// knows".
Structure ReferenceModel(Structure whole, std::int32_t serial, const std::string& name);

// One-letter code of a dictionary residue name (HSD, HSE, HSP and HIS give
// H); '?' when it has none.
char OneLetterCode(std::string_view residue_name);

// The residue number with its insertion code: "50", "27B".
std::string ResidueNumberText(std::int32_t number, char icode);

}  // namespace quorel
