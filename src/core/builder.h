// One residue builder for every file format: the readers hand it atom
// records, it groups them into residues, chains and models and puts the
// atoms of every dictionary residue in dictionary order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/diagnostics.h"
#include "core/dictionary.h"
#include "core/structure.h"
#include "core/vec3.h"

namespace quorel {

// One atom record as a reader found it. Views stay valid for the call.
struct AtomRecord {
  bool hetero = false;
  std::int32_t serial = 0;
  std::string_view atom_name;  // the reader's reading of the name
  char altloc = ' ';
  std::string_view res_name;
  std::string_view chain;
  std::int32_t number = 0;
  char icode = ' ';
  Vec3 xyz;
  float occupancy = 1.0f;
  float b_factor = 0.0f;
  std::string_view element;
  std::int64_t line = 0;
};

struct BuildOptions {
  // The console program's reader: a residue ends where the number or the
  // insertion code changes, where the chain changes, and after TER, MODEL
  // and ENDMDL; the residue takes the name and number of its last atom;
  // unknown residues are dropped with one warning each, and missing heavy
  // atoms are warned about one by one; all models form one structure.
  // Otherwise (the engine's rules): a residue ends where model, chain,
  // number or insertion code changes; the first conformer's residue name
  // holds; per atom name the first alternate location present is kept;
  // unknown residues are kept, counted in one diagnostic per file.
  bool console = false;
  // Console rules: the PDB atom-name rule and name table (else names as
  // written in columns 13-16), the column-78 hydrogen test, and numbered
  // warnings for unknown residues closed mid-file.
  bool console_pdb_naming = true;
  bool console_hydrogen_test = true;
  bool console_numbered_warning = true;
  // Read residue-name aliases (MSE as MET with SE as SD, HID/HIE/HIP as
  // HSD/HSE/HSP, CYX as CYS).
  bool aliases = true;
  // Engine rules only: keep residues the dictionary lacks (waters,
  // ligands), outside the sequence.
  bool keep_unknown = true;
  Side side = Side::kNone;  // stamped on every diagnostic
};

class StructureBuilder {
 public:
  StructureBuilder(const Dictionary& dictionary, const BuildOptions& options, std::string path);

  // Room for this many records and atoms, when the reader knows it.
  void reserve(std::size_t records);
  void add(const AtomRecord& record);
  void chain_break();                 // TER
  void start_model(std::int32_t serial);
  void end_model();
  // Closes the last residue; appends the read's diagnostics to out.
  Structure finish(Diagnostics& out);

 private:
  // One kept atom record: its values with its names as they enter the
  // dictionary.
  struct Buffered {
    Name atom, res, file_res, element;
    Vec3 xyz;
    float occupancy, b_factor;
    std::int32_t serial;
    std::int64_t line;
    char altloc;
    bool hetero;
  };
  // A closed residue whose atoms are still to be put in dictionary order:
  // the records [begin, end) of all_, the residue it fills (or none when it
  // was dropped), and the messages that belong at its place.
  struct Pending {
    std::uint32_t begin = 0, end = 0;
    std::int32_t type = -1;
    std::uint32_t residue = kNoResidue;
    Diagnostics diagnostics;
    std::string missing;  // engine rules: the heavy atoms it lacks
  };
  // The atoms one worker put in order, residue by residue.
  struct Placed {
    std::vector<Atom> atoms;
    std::vector<Vec3> coords;
    std::vector<std::uint32_t> counts;
    // Per-residue scratch, kept between residues: the chosen records,
    // their names, which of them are placed.
    std::vector<std::uint32_t> chosen;
    std::vector<Name> names;
    std::vector<char> used;
  };
  static constexpr std::uint32_t kNoResidue = 0xffffffffu;

  bool starts_new_residue(const AtomRecord& record, const Name& res_name) const;
  void close_residue(bool mid_file);
  std::int32_t type_of(const Name& res_name);
  const std::vector<Name>& dictionary_keys(std::int32_t type);
  std::uint32_t append_residue(std::int32_t type, const Name& res_name, bool hetero, const Name& file_name);
  void place(Pending& p, Placed& out) const;
  void place_all();
  Diagnostic make_note(DiagnosticKind kind, std::string residue, std::string text) const;
  void regroup_chains();

  const Dictionary& dict_;
  BuildOptions options_;
  Structure s_;
  Diagnostics diags_;

  std::vector<Buffered> all_;      // every kept record, in file order
  std::uint32_t begin_ = 0;        // first record of the residue being collected
  std::vector<Pending> pending_;   // closed residues, in file order
  // The residue's identity: under the console rules that of its last kept
  // atom, else of its first, with the first conformer's residue name.
  Name work_res_;
  std::string work_chain_;
  std::int32_t work_number_ = 0;
  char work_icode_ = ' ';
  bool boundary_ = false;  // TER, MODEL or ENDMDL since the last kept atom
  std::int32_t model_ = 1;
  bool model_open_ = false;
  bool chain_open_ = false;
  long kept_ = 0;
  bool repeated_chain_ = false;

  // Residue names looked up so far, and the dictionary's atom names of
  // each type as names (an over-long one as a name no record carries).
  std::vector<std::pair<Name, std::int32_t>> types_;
  std::vector<std::vector<Name>> keys_;

  // Engine-rule summaries: residues the dictionary lacks, residues that
  // lack heavy atoms.
  std::vector<std::string> unknown_names_;
  std::size_t unknown_count_ = 0;
  std::vector<std::string> missing_;
  std::size_t missing_count_ = 0;
};

}  // namespace quorel
