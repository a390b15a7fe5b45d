// One residue builder for every file format: the readers hand it atom
// records, it groups them into residues, chains and models and puts the
// atoms of every dictionary residue in dictionary order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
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

// The console program's reading, the builder's console rule set: a
// residue ends where the number or the insertion code changes, where the
// chain changes, and after TER, MODEL and ENDMDL; the residue takes the
// name and number of its last atom; unknown residues are dropped with one
// warning each, and missing heavy atoms are warned about one by one; all
// models form one structure. Without it (the engine's rules): a residue
// ends where model, chain, number or insertion code changes; the first
// conformer's residue name holds; per atom name the first alternate
// location present is kept; unknown residues are kept, counted in one
// diagnostic per file.
struct ConsoleReading {
  // The PDB atom-name rule and name table (else names as written in
  // columns 13-16).
  bool pdb_naming = true;
  // The column-78 hydrogen test.
  bool hydrogen_test = true;
  // Numbered warnings for unknown residues closed mid-file.
  bool numbered_warning = true;
};

struct BuildOptions {
  // Engine rules only: read residue-name aliases (MSE as MET with SE as
  // SD, HID/HIE/HIP as HSD/HSE/HSP, CYX as CYS).
  bool aliases = true;
  // Engine rules only: keep residues the dictionary lacks (waters,
  // ligands), outside the sequence.
  bool keep_unknown = true;
  Side side = Side::kNone;  // stamped on every diagnostic
  // Text readers: cut the text into this many line-aligned chunks, each
  // taken apart on a thread of its own (0: by the text's size, one per
  // 256 KB, up to `threads`). Every count gives the same structure.
  std::size_t chunks = 0;
  // The most threads one read takes (0: one per core); a caller reading
  // two files at once gives each half.
  std::size_t threads = 0;
  // Engine rules, PDB text: give atoms their serial, occupancy and B
  // factor. No comparison uses them; a reader for comparing alone leaves
  // them at their defaults (0, 1 and 0) and takes a record apart a good
  // deal faster.
  bool atom_details = true;
};

// One record as a reader hands it over in bulk (RecordChunk): an atom
// record, or a break between them (TER, MODEL, ENDMDL).
struct BuildRecord {
  enum Kind : std::uint8_t { kAtom, kTer, kModel, kEndmdl };
  Name atom;      // the reader's reading of the name
  Name res;       // the residue name as it enters the dictionary (StructureBuilder::ResidueKey)
  Name file_res;  // the residue name as written
  Name element;
  Vec3 xyz;
  float occupancy = 1.0f;
  float b_factor = 0.0f;
  std::int32_t serial = 0;  // a MODEL record's model serial
  std::int32_t number = 0;
  std::uint32_t chain = 0;  // index into RecordChunk::chains
  std::int64_t line = 0;    // within the chunk, from 1
  Kind kind = kAtom;
  char altloc = ' ';
  char icode = ' ';
  bool hetero = false;
  // Provided, so that a record made in place (emplace_back()) takes the
  // values above without the whole record zeroed first.
  BuildRecord() noexcept {}  // NOLINT(modernize-use-equals-default)
};

// The records of one stretch of a file, in file order, as one reader
// thread took them apart.
struct RecordChunk {
  std::vector<BuildRecord> records;
  std::vector<std::string> chains;  // the chain names the records index
  std::int64_t line_offset = 0;     // lines of the file before the stretch
};

class StructureBuilder {
 public:
  // The console program's rules when console is given (copied), else the
  // engine's.
  StructureBuilder(const Dictionary& dictionary, const BuildOptions& options, std::string path,
                   const ConsoleReading* console = nullptr);
  ~StructureBuilder();
  StructureBuilder(const StructureBuilder&) = delete;
  StructureBuilder& operator=(const StructureBuilder&) = delete;

  // The residue name as it enters the dictionary under the engine's rules
  // (aliases, HIS as HSD); the console rules take it as written.
  static Name ResidueKey(const Name& res_name, const BuildOptions& options);

  // Room for this many records and atoms, when the reader knows it.
  void reserve(std::size_t records);
  // Before the records are read: the text they come from is this many
  // bytes. A text of moderate size has its atom arrays made while it is
  // read; a large one's wait until its text is gone, to bound memory (the
  // text, its records and its atoms would all be held at once).
  void expect_text(std::size_t bytes);
  void add(const AtomRecord& record);
  // Takes a stretch of records whole, without copying them; stretches
  // come in file order, and after the records add() was given.
  void add_chunk(RecordChunk&& chunk);
  void chain_break();  // TER
  void start_model(std::int32_t serial);
  void end_model();
  // Closes the last residue; appends the read's diagnostics to out.
  Structure finish(Diagnostics& out);

 private:
  // Records kept until the residues are placed; a record's line in its
  // file is line_offset + its line.
  struct Stored {
    std::vector<BuildRecord> records;
    std::int64_t line_offset = 0;
    bool joined = false;  // a residue's records from several chunks, not a stretch of the file
  };
  // A closed residue whose atoms are still to be put in dictionary order:
  // the records [begin, end) of chunk, the residue it fills (or none when it
  // was dropped), and the messages that belong at its place.
  struct Pending {
    std::uint32_t chunk = 0;
    std::uint32_t begin = 0, end = 0;
    std::int32_t type = -1;
    std::uint32_t residue = kNoResidue;
    Diagnostics diagnostics;
    std::string missing;  // engine rules: the heavy atoms it lacks
    // Engine rules: the conformer kept (its alternate location, ' ' when
    // the residue has none) and the residue name of its records.
    char conformer = ' ';
    Name records_res;
  };
  // The atoms one worker put in order, residue by residue: in its own
  // vectors, or from `at` on in the structure's arrays (sized ahead).
  struct Placed {
    std::vector<Atom> atoms;
    std::vector<Vec3> coords;
    Atom* atom_out = nullptr;
    Vec3* coord_out = nullptr;
    std::size_t at = 0, placed = 0;
    std::size_t size() const { return atom_out != nullptr ? placed : atoms.size(); }
    // Places the atom of record b under these names; line is its line in the file.
    void emit(const BuildRecord& b, const Name& atom_name, const Name& res_name, std::int64_t line) {
      // Written field by field where the atom stands: an atom made on the
      // stack and copied whole is loaded before its fields' stores retire.
      Atom& a = atom_out != nullptr ? atom_out[at + placed] : atoms.emplace_back();
      a.name = atom_name;
      a.element = b.element;
      a.res_name = res_name;
      a.altloc = b.altloc;
      a.hetero = b.hetero;
      a.occupancy = b.occupancy;
      a.b_factor = b.b_factor;
      a.serial = b.serial;
      a.line = line;
      if (atom_out != nullptr) {
        coord_out[at + placed] = b.xyz;
        ++placed;
      } else {
        coords.push_back(b.xyz);
      }
    }
    std::vector<std::uint32_t> counts;
    // Per-residue scratch, kept between residues: the chosen records,
    // their names, which of them are placed, which each dictionary name
    // takes.
    std::vector<std::uint32_t> chosen;
    std::vector<Name> names;
    std::vector<char> used;
    std::vector<std::uint32_t> match;  // per dictionary name, the chosen record or none
  };
  static constexpr std::uint32_t kNoResidue = 0xffffffffu;
  static constexpr std::size_t kNoChunk = ~std::size_t{0};

  // A rule set: how records group into residues, what a closed residue
  // becomes, how its atoms are placed and what the read ends with. The
  // console program's or the engine's, chosen once by the constructor.
  struct Rules {
    // The residue takes the name and number of its last record (else of
    // its first), and another residue name under one number never starts
    // a residue of its own.
    bool identity_of_last_record;
    // TER, MODEL and ENDMDL close the residue, and models stand apart
    // (else they only mark a boundary, and all models form one structure).
    bool breaks_close;
    // Chains the file wrote apart are joined (so a repeated chain name is
    // watched for).
    bool regroups_chains;
    // Residue names enter the dictionary as written (else as ResidueKey
    // gives them).
    bool names_as_written;
    void (StructureBuilder::*close)(Pending& p, const BuildRecord* records, bool mid_file);
    void (StructureBuilder::*place)(Pending& p, Placed& out) const;
    void (StructureBuilder::*end)();
  };
  static const Rules kConsoleRules, kEngineRules;

  // Grouping, common to both rule sets.
  bool starts_new_residue(const BuildRecord& record, std::uint32_t chain) const;
  void take(std::uint32_t chunk, std::uint32_t index, std::uint32_t chain);
  std::uint32_t chain_id(std::string_view name);
  void close_residue(bool mid_file);
  std::uint32_t append_residue(std::int32_t type, const Name& res_name, bool hetero, const Name& file_name);
  std::int32_t type_of(const Name& res_name);
  // The console program's rules.
  void close_console(Pending& p, const BuildRecord* records, bool mid_file);
  void place_console(Pending& p, Placed& out) const;
  void end_console();
  // The engine's rules, with its summaries and its chain regrouping.
  void close_engine(Pending& p, const BuildRecord* records, bool mid_file);
  void place_engine(Pending& p, Placed& out) const;
  void end_engine();
  void summarize();
  void regroup_chains();
  // Placement by the rule set, on several threads.
  void place_all();
  // Room for room atoms, made made of them, on a thread of its own.
  void start_sizing(std::size_t room, std::size_t made);
  void make_atom_arrays(std::size_t room, std::size_t made);
  Diagnostic make_note(DiagnosticKind kind, std::string residue, std::string text) const;

  const Dictionary& dict_;
  BuildOptions options_;
  ConsoleReading console_;  // read under the console rules only
  const Rules& rules_;
  Structure s_;
  Diagnostics diags_;

  std::vector<Stored> chunks_;  // every record, in file order
  // A large structure's atom arrays are sized for every record while the
  // records are grouped, on a thread of their own (the pages are made
  // then, not in a copy after placing).
  std::thread sizing_;
  std::size_t own_ = kNoChunk;  // the chunk add() appends to
  std::size_t reserve_ = 0;
  // The residue being collected: its first record, its last, its count.
  std::uint32_t first_chunk_ = 0, first_index_ = 0;
  std::uint32_t last_chunk_ = 0, last_end_ = 0;
  std::uint32_t collected_ = 0;
  std::vector<Pending> pending_;  // closed residues, in file order
  // Chain names by number, so records compare chains as numbers.
  std::vector<std::string> chain_names_{std::string()};
  std::unordered_map<std::string, std::uint32_t> chain_ids_{{std::string(), 0u}};
  // The residue's identity: under the console rules that of its last kept
  // atom, else of its first, with the first conformer's residue name.
  Name work_res_;
  std::uint32_t work_chain_ = 0;
  std::int32_t work_number_ = 0;
  char work_icode_ = ' ';
  bool boundary_ = false;  // TER, MODEL or ENDMDL since the last kept atom
  std::int32_t model_ = 1;
  bool model_open_ = false;
  bool chain_open_ = false;
  long kept_ = 0;
  bool repeated_chain_ = false;

  // Engine-rule summaries: residues the dictionary lacks, residues that
  // lack heavy atoms.
  std::vector<std::string> unknown_names_;
  std::size_t unknown_count_ = 0;
  std::vector<std::string> missing_;
  std::size_t missing_count_ = 0;
};

}  // namespace quorel
