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
  struct Pending {
    AtomRecord record;     // views re-pointed into text_
    std::size_t text_at;   // where its names live in text_
  };
  void close_residue(bool mid_file);
  void close_console(bool mid_file);
  void close_engine();
  void open_chain(std::string_view name);
  void note(DiagnosticKind kind, std::int64_t line, std::string residue, std::string text);

  const Dictionary& dict_;
  BuildOptions options_;
  Structure s_;
  Diagnostics diags_;

  // The residue being collected.
  std::vector<AtomRecord> buffer_;
  std::vector<std::string> buffer_names_;  // owned copies of the record's texts
  std::string chain_;                      // chain of the residue being collected
  bool have_residue_ = false;
  bool boundary_ = false;                  // TER/MODEL/ENDMDL since the last atom
  std::int32_t model_ = 1;
  bool model_open_ = false;
  long kept_ = 0;

  // Engine-rule summaries.
  std::vector<std::string> unknown_names_;
  std::size_t unknown_count_ = 0;
  std::vector<std::string> missing_;
  std::size_t missing_count_ = 0;
};

}  // namespace quorel
