#include "core/pdb_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/memory.h"
#include "core/parallel.h"
#include "core/pdb_declared_internal.h"
#include "core/pdb_names.h"
#include "core/pdb_text.h"
#include "host/cores.h"

namespace quorel {

using pdbtext::ReadFloat;
using pdbtext::ReadInt;

std::int32_t ReadResidueNumber(std::string_view field) { return pdbtext::ReadResidueNumber(field); }

void ReadPdbDeclarations(const std::vector<std::string>& lines, Structure& s) {
  pdbtext::ReadDeclared(lines, s);
}

namespace {

std::string_view RecordName(std::string_view line) {
  std::string_view name = line.substr(0, 6);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view Cols(std::string_view line, std::size_t first, std::size_t last) {
  return pdbtext::Field(line, first, last);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::uint32_t Columns4(const char* at) {
  std::uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// Five or six columns as one key, made in registers: copied byte-wise into
// a word on the stack, the word's load would wait for the bytes' stores
// to retire (no store forwarding across several stores).
std::uint64_t Columns5(const char* at) {
  return Columns4(at) | std::uint64_t{static_cast<unsigned char>(at[4])} << 32;
}
std::uint64_t Columns6(const char* at) {
  std::uint16_t tail;
  std::memcpy(&tail, at + 4, 2);
  return Columns4(at) | std::uint64_t{tail} << 32;
}

// What one chunk of the text gave.
struct ChunkRecs {
  RecordChunk chunk;
  std::uint32_t lines = 0;
  std::size_t unreadable = 0;
  std::uint32_t first_unreadable = 0;  // within the chunk
  std::uint32_t last_chain = 0;        // the chain looked up last
  int last_byte = -1;                  // its one byte, -1 when it has another length
  // Engine rules: the residue name columns read last, their name and its
  // key.
  bool keyed = false;
  std::uint32_t keyed_columns = 0;
  Name keyed_file_res, keyed_res;
  // Engine rules: atom names by their four columns, a few dozen in a
  // file, each read once (every entry holds a true pair from the start).
  struct AtomName {
    std::uint32_t columns;
    Name name;
  };
  std::array<AtomName, 64> atom_names;
  // Engine rules: the residue number columns (23-27, the insertion code
  // with them) read last and their number and code; the occupancy
  // columns read last and their value (nearly always 1.00).
  bool numbered = false;
  std::uint64_t number_columns = 0;
  std::int32_t number = 0;
  char icode = ' ';
  bool occupied = false;
  std::uint64_t occupancy_columns = 0;
  float occupancy = 1.0f;
  // Engine rules: elements by their two columns, a handful in a file
  // (they alternate from record to record: C, N, C, O).
  struct ElementName {
    std::uint16_t columns;
    Name name;
  };
  std::array<ElementName, 16> elements;
  ChunkRecs() {
    const AtomName blank{Columns4("    "), pdbtext::EngineAtomNameOfColumns("    ")};
    atom_names.fill(blank);
    std::uint16_t blanks;
    std::memcpy(&blanks, "  ", 2);
    elements.fill({blanks, Name()});
  }
  std::unordered_map<std::string, std::uint32_t> chain_index;
  // Engine rules: the REMARK 465 and SEQRES lines, read once all is taken.
  std::vector<std::string> declaring;
};

// The chunk's number for a chain name; names change seldom between
// records, so the last one is tried first.
std::uint32_t ChainIndexOfName(ChunkRecs& out, std::string_view name) {
  std::vector<std::string>& chains = out.chunk.chains;
  if (!chains.empty() && chains[out.last_chain] == name) return out.last_chain;
  const auto [it, added] =
      out.chain_index.emplace(std::string(name), static_cast<std::uint32_t>(chains.size()));
  if (added) chains.push_back(it->first);
  out.last_chain = it->second;
  out.last_byte = name.size() == 1 ? static_cast<unsigned char>(name[0]) : -1;
  return it->second;
}

// The one-byte chain names of most files against the last one first, with
// no string compared.
inline std::uint32_t ChainIndex(ChunkRecs& out, std::string_view name) {
  if (name.size() == 1 && static_cast<unsigned char>(name[0]) == out.last_byte) return out.last_chain;
  return ChainIndexOfName(out, name);
}

void Break(ChunkRecs& out, BuildRecord::Kind kind, std::uint32_t number, std::int32_t model = 0) {
  BuildRecord& r = out.chunk.records.emplace_back();
  r.kind = kind;
  r.line = number;
  r.serial = model;
}

// The console program's records: ATOM only, alternate locations blank, A
// and 1, the column-78 hydrogen test, its atom-name rule and name table.
void ConsoleLine(std::string_view line, std::uint32_t number, const ConsoleReading& o, ChunkRecs& out) {
  if (!pdbtext::IsAtomRecord(line)) {
    const std::string_view rec = RecordName(line);
    if (rec == "TER")
      Break(out, BuildRecord::kTer, number);
    else if (rec == "MODEL")
      Break(out, BuildRecord::kModel, number, 1);
    else if (rec == "ENDMDL")
      Break(out, BuildRecord::kEndmdl, number);
    return;
  }
  if (!pdbtext::IsFirstAltLoc(line)) return;
  if (o.hydrogen_test && line.size() > 77 && line[77] == 'H') return;
  pdbtext::AtomFields f;
  pdbtext::ReadFields(line, o.pdb_naming, f);
  const std::uint32_t chain = ChainIndex(out, std::string_view(&f.chainID, 1));
  BuildRecord& r = out.chunk.records.emplace_back();
  r.atom = f.atomName;
  r.res = f.resName;
  r.file_res = r.res;
  r.chain = chain;
  r.number = f.resSeq;
  r.icode = f.iCode;
  r.altloc = line[16];
  r.xyz = {f.xyz[0], f.xyz[1], f.xyz[2]};
  r.line = number;
}

// The occupancy and B factor of an atom record.
void AtomDetails(std::string_view line, ChunkRecs& out, BuildRecord& r) {
  const std::string_view occ = Cols(line, 55, 60);
  const std::uint64_t occupancy_columns = occ.size() == 6 ? Columns6(occ.data()) : 0;
  if (occ.size() == 6 && out.occupied && occupancy_columns == out.occupancy_columns) {
    r.occupancy = out.occupancy;
  } else {
    if (!pdbtext::ReadFixed(occ, 2, r.occupancy))
      r.occupancy = pdbtext::HoldsNumber(occ) ? ReadFloat(occ) : 1.0f;
    // A value of all six columns (a cut field is read as it stands).
    out.occupied = occ.size() == 6;
    out.occupancy_columns = occupancy_columns;
    out.occupancy = r.occupancy;
  }
  const std::string_view bf = Cols(line, 61, 66);
  if (!pdbtext::ReadFixed(bf, 2, r.b_factor)) r.b_factor = pdbtext::HoldsNumber(bf) ? ReadFloat(bf) : 0.0f;
}

// The engine's records: ATOM and HETATM, names as written (an older name
// with a leading digit, 1HD1, read as HD11; lower case raised), the
// element column, segments taking the place of blank chains.
void EngineAtomLine(std::string_view line, std::uint32_t number, bool atom, const BuildOptions& o,
                    ChunkRecs& out) {
  double xyz[3];
  const auto coordinate = [&line](std::size_t at, double& v) {
    return pdbtext::ReadCoordinate(line.substr(at, 8), v);
  };
  if (line.size() < 54 || !coordinate(30, xyz[0]) || !coordinate(38, xyz[1]) || !coordinate(46, xyz[2])) {
    if (out.unreadable++ == 0) out.first_unreadable = number;
    return;
  }
  std::string_view chain = line.substr(21, 1);
  if (chain == " ") {
    const std::string_view segment = Trimmed(Cols(line, 73, 76));
    if (!segment.empty()) chain = segment;
  }
  const std::uint32_t chain_index = ChainIndex(out, chain);
  BuildRecord& r = out.chunk.records.emplace_back();
  r.hetero = !atom;
  if (o.atom_details) {
    const std::string_view serial = line.substr(6, 5);
    if (!pdbtext::ReadPlainInt(serial, r.serial)) r.serial = pdbtext::ReadSerial(serial);
  }
  // A name is a function of its four columns: read once per distinct
  // columns (while no other takes its entry).
  const std::uint32_t name_columns = Columns4(line.data() + 12);
  ChunkRecs::AtomName& known = out.atom_names[(name_columns * 0x9E3779B1u) >> 26];
  if (known.columns != name_columns)
    known = {name_columns, pdbtext::EngineAtomNameOfColumns(line.data() + 12)};
  r.atom = known.name;
  r.altloc = line[16];
  // Records come residue by residue: the name and key of the last
  // residue name's columns are at hand.
  const std::uint32_t res_columns = Columns4(line.data() + 17);
  if (!out.keyed || res_columns != out.keyed_columns) {
    const Name file_res(Trimmed(line.substr(17, 4)));
    if (!out.keyed || file_res != out.keyed_file_res)
      out.keyed_res = StructureBuilder::ResidueKey(file_res, o);
    out.keyed_file_res = file_res;
    out.keyed_columns = res_columns;
    out.keyed = true;
  }
  r.file_res = out.keyed_file_res;
  r.res = out.keyed_res;
  r.chain = chain_index;
  // The number and insertion code are a function of columns 23-27 alone,
  // the same for every record of a residue.
  const std::uint64_t number_columns = Columns5(line.data() + 22);
  if (out.numbered && number_columns == out.number_columns) {
    r.number = out.number;
    r.icode = out.icode;
  } else {
    const std::string_view num = line.substr(22, 4);
    bool five_digits = IsDigit(line[26]);
    for (std::size_t k = 0; k < 4 && five_digits; ++k)
      five_digits = IsDigit(num[k]) || num[k] == ' ' || num[k] == '-';
    if (five_digits && num[0] != ' ') {
      // Five-digit residue numbers (water boxes of simulation setups) run
      // into the insertion-code column.
      r.number = ReadInt(line.substr(22, 5));
      r.icode = ' ';
    } else {
      if (!pdbtext::ReadPlainInt(num, r.number)) r.number = pdbtext::ReadResidueNumber(num);
      r.icode = line[26];
    }
    out.numbered = true;
    out.number_columns = number_columns;
    out.number = r.number;
    out.icode = r.icode;
  }
  r.xyz = {xyz[0], xyz[1], xyz[2]};
  if (o.atom_details) AtomDetails(line, out, r);
  if (line.size() >= 78) {
    std::uint16_t element_columns;
    std::memcpy(&element_columns, line.data() + 76, 2);
    ChunkRecs::ElementName& element = out.elements[(std::uint32_t{element_columns} * 0x9E37u) >> 12 & 15u];
    if (element.columns != element_columns) element = {element_columns, Name(Trimmed(line.substr(76, 2)))};
    r.element = element.name;
  } else {
    r.element = Name(Trimmed(Cols(line, 77, 78)));
  }
  r.line = number;
}

void EngineLine(std::string_view line, std::uint32_t number, const BuildOptions& o, ChunkRecs& out) {
  // Atom records first: nearly every line is one, its name written whole.
  if (line.size() >= 6) {
    if (std::memcmp(line.data(), "ATOM  ", 6) == 0) return EngineAtomLine(line, number, true, o, out);
    if (std::memcmp(line.data(), "HETATM", 6) == 0) return EngineAtomLine(line, number, false, o, out);
  }
  const std::string_view rec = RecordName(line);
  if (rec == "ATOM" || rec == "HETATM") return EngineAtomLine(line, number, rec == "ATOM", o, out);
  if (rec == "TER")
    Break(out, BuildRecord::kTer, number);
  else if (rec == "MODEL")
    Break(out, BuildRecord::kModel, number, ReadInt(Cols(line, 7, 80)));
  else if (rec == "ENDMDL")
    Break(out, BuildRecord::kEndmdl, number);
  else if (pdbtext::IsDeclaringLine(rec, line))
    out.declaring.emplace_back(line);
}

// Under the console rules when console is given, else the engine's.
ChunkRecs ReadChunk(std::string_view chunk, bool first, const BuildOptions& options,
                    const ConsoleReading* console) {
  ChunkRecs out;
  ReserveLarge(out.chunk.records, chunk.size() / 60 + 16);
  pdbtext::LineSplitter lines(chunk, first);
  std::string_view line;
  while (lines.next(line)) {
    const auto number = static_cast<std::uint32_t>(lines.number());
    if (console != nullptr)
      ConsoleLine(line, number, *console, out);
    else
      EngineLine(line, number, options, out);
  }
  out.lines = static_cast<std::uint32_t>(lines.number());
  return out;
}

// Cuts text into about `parts` pieces that each end after a line end.
std::vector<std::string_view> Chunks(std::string_view text, std::size_t parts) {
  std::vector<std::string_view> out;
  std::size_t begin = 0;
  for (std::size_t k = 1; k < parts && begin < text.size(); ++k) {
    std::size_t q = std::max(begin, text.size() * k / parts);
    while (q < text.size() && text[q] != '\n' && text[q] != '\r') ++q;
    if (q >= text.size()) break;
    std::size_t end = q + 1;
    if (text[q] == '\r' && end < text.size() && text[end] == '\n') ++end;
    out.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  out.push_back(text.substr(begin));
  return out;
}

// Files this large are read in chunks on several threads, a chunk of about
// this size each.
constexpr std::size_t kChunkBytes = std::size_t{1} << 18;

}  // namespace

namespace {

// Takes the lines of text apart, in chunks at once for a large text.
std::vector<ChunkRecs> ReadChunks(std::string_view text, const BuildOptions& options,
                                  const ConsoleReading* console) {
  // The core count is asked only for a large text: the query is a
  // system call each time, a cost beside a small one.
  std::size_t parts =
      options.chunks > 0 ? options.chunks : std::max<std::size_t>(1, text.size() / kChunkBytes);
  if (options.chunks == 0 && parts > 1)
    parts = std::min<std::size_t>(parts, options.threads > 0 ? options.threads : AvailableCores());
  const std::vector<std::string_view> chunks = Chunks(text, parts);
  std::vector<ChunkRecs> recs(chunks.size());
  if (chunks.size() == 1) {
    recs[0] = ReadChunk(chunks[0], true, options, console);
  } else {
    RunParts(chunks.size(), [&](std::size_t c) { recs[c] = ReadChunk(chunks[c], c == 0, options, console); });
  }
  return recs;
}

// The builder takes the records in file order, so the result is that of
// one pass over the lines.
Structure Build(StructureBuilder& builder, std::vector<ChunkRecs>& recs, const std::string& path,
                Diagnostics& diagnostics) {
  std::size_t count = 0;
  for (const ChunkRecs& chunk : recs) count += chunk.chunk.records.size();
  builder.reserve(count);
  std::int64_t offset = 0;
  std::size_t unreadable = 0;
  std::int64_t first_unreadable = 0;
  std::vector<std::string> declaring;
  for (ChunkRecs& chunk : recs) {
    for (std::string& line : chunk.declaring) declaring.push_back(std::move(line));
    chunk.chunk.line_offset = offset;
    builder.add_chunk(std::move(chunk.chunk));
    if (chunk.unreadable > 0 && unreadable == 0) first_unreadable = offset + chunk.first_unreadable;
    unreadable += chunk.unreadable;
    offset += chunk.lines;
  }
  Structure s = builder.finish(diagnostics);
  if (!declaring.empty()) pdbtext::ReadDeclared(declaring, s);
  if (unreadable > 0) {
    Diagnostic d;
    d.kind = DiagnosticKind::kFormat;
    d.file = path;
    d.line = first_unreadable;
    d.text = std::to_string(unreadable) + (unreadable == 1 ? " atom record" : " atom records") +
             " without readable coordinates skipped (first at line " + std::to_string(first_unreadable) + ")";
    diagnostics.push_back(std::move(d));
  }
  return s;
}

// The readers under either rule set (console: see ReadChunk).
Structure Parse(std::string_view text, const std::string& path, const Dictionary& dictionary,
                const BuildOptions& options, const ConsoleReading* console, Diagnostics& diagnostics) {
  StructureBuilder builder(dictionary, options, path, console);
  builder.expect_text(text.size());
  std::vector<ChunkRecs> recs = ReadChunks(text, options, console);
  return Build(builder, recs, path, diagnostics);
}

Structure Read(const std::string& path, const Dictionary& dictionary, const BuildOptions& options,
               const ConsoleReading* console, Diagnostics& diagnostics) {
  FileText text(path);
  StructureBuilder builder(dictionary, options, path, console);
  builder.expect_text(text.view().size());
  std::vector<ChunkRecs> recs = ReadChunks(text.view(), options, console);
  text.check_whole();
  text.release();  // the records hold all that is needed
  return Build(builder, recs, path, diagnostics);
}

}  // namespace

Structure ParsePdb(std::string_view text, const std::string& path, const Dictionary& dictionary,
                   const BuildOptions& options, Diagnostics& diagnostics) {
  return Parse(text, path, dictionary, options, nullptr, diagnostics);
}

Structure ParsePdb(std::string&& text, const std::string& path, const Dictionary& dictionary,
                   const BuildOptions& options, Diagnostics& diagnostics) {
  StructureBuilder builder(dictionary, options, path);
  builder.expect_text(text.size());
  std::vector<ChunkRecs> recs = ReadChunks(text, options, nullptr);
  std::string().swap(text);  // the records hold all that is needed
  return Build(builder, recs, path, diagnostics);
}

Structure ReadPdb(const std::string& path, const Dictionary& dictionary, const BuildOptions& options,
                  Diagnostics& diagnostics) {
  return Read(path, dictionary, options, nullptr, diagnostics);
}

Structure ParseConsolePdb(std::string_view text, const std::string& path, const Dictionary& dictionary,
                          const ConsoleReading& console, const BuildOptions& options,
                          Diagnostics& diagnostics) {
  return Parse(text, path, dictionary, options, &console, diagnostics);
}

Structure ReadConsolePdb(const std::string& path, const Dictionary& dictionary, const ConsoleReading& console,
                         const BuildOptions& options, Diagnostics& diagnostics) {
  return Read(path, dictionary, options, &console, diagnostics);
}

}  // namespace quorel
