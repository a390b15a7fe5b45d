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

  void add(const AtomRecord& record);
  void chain_break();                 // TER
  void start_model(std::int32_t serial);
  void end_model();
  // Closes the last residue; appends the read's diagnostics to out.
  Structure finish(Diagnostics& out);

 private:
  struct Work {
    std::string res_name;
    std::string chain;
    std::int32_t number = 0;
    char icode = ' ';
    char altloc = ' ';
  };
  bool starts_new_residue(const AtomRecord& record, std::string_view res_name) const;
  void close_residue(bool mid_file);
  void close_console(bool mid_file);
  void close_engine();
  void append_residue(std::int32_t type, std::string_view res_name, bool hetero);
  void emit_atom(std::size_t buffered, std::string_view atom_name, std::string_view res_name);
  void note(DiagnosticKind kind, std::int64_t line, std::string residue, std::string text);
  void regroup_chains();

  const Dictionary& dict_;
  BuildOptions options_;
  Structure s_;
  Diagnostics diags_;

  // The residue being collected: records (their views cleared) with owned
  // copies of their texts; names as they enter the dictionary.
  std::vector<AtomRecord> buffer_;
  std::vector<std::string> buffer_atom_names_;
  std::vector<std::string> buffer_res_names_;
  std::vector<std::string> buffer_file_res_names_;
  std::vector<Name> buffer_elements_;
  Work work_;                // the residue's identity (last kept atom under the console rules)
  std::string first_res_name_;  // engine rules: the first conformer's name
  bool boundary_ = false;   // TER, MODEL or ENDMDL since the last kept atom
  std::int32_t model_ = 1;
  bool model_open_ = false;
  bool chain_open_ = false;
  long kept_ = 0;
  bool repeated_chain_ = false;

  // Engine-rule summaries.
  std::vector<std::string> unknown_names_;
  std::size_t unknown_count_ = 0;
  std::vector<std::string> missing_;
  std::size_t missing_count_ = 0;
};

}  // namespace quorel
