#include "pdb/pdbline.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

#include "model/globals.h"
#include "model/resatom.h"
#include "pdb/linereader.h"

namespace pdbline {

std::string_view Field(std::string_view line, std::size_t first, std::size_t last) {
  if (first > line.size()) return {};
  return line.substr(first - 1, last - first + 1);
}

namespace {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Copies a field into a NUL-terminated buffer, so that the C library stops
// at the field's end (or at a NUL byte inside it, as it would in the line).
template <std::size_t N>
const char* Terminated(std::string_view field, char (&buf)[N]) {
  const std::size_t n = field.size() < N - 1 ? field.size() : N - 1;
  std::memcpy(buf, field.data(), n);
  buf[n] = '\0';
  return buf;
}

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                             1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

std::int32_t ReadInt(std::string_view field) {
  // Read in place: a NUL byte is no digit, so it ends the number as it
  // would end strtol's reading of the line.
  std::size_t i = 0;
  const std::size_t n = field.size();
  while (i < n && IsCSpace(field[i])) ++i;
  bool negative = false;
  if (i < n && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  std::int64_t value = 0;
  for (; i < n && field[i] >= '0' && field[i] <= '9'; ++i) value = value * 10 + (field[i] - '0');
  return static_cast<std::int32_t>(negative ? -value : value);
}

float ReadFloat(std::string_view field) {
  // Fast path, read from the field in place: [blanks][sign]digits[.digits]
  // ending the field or followed by a blank or a NUL byte (where strtod
  // stops as well). m / 10^k with both exact in a double is the correctly
  // rounded quotient, the same double strtod gives.
  const std::size_t n = field.size();
  std::size_t i = 0;
  while (i < n && field[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  std::uint64_t mantissa = 0;
  int digits = 0;
  int decimals = 0;
  for (; i < n && field[i] >= '0' && field[i] <= '9'; ++i, ++digits)
    mantissa = mantissa * 10 + static_cast<unsigned>(field[i] - '0');
  if (i < n && field[i] == '.') {
    for (++i; i < n && field[i] >= '0' && field[i] <= '9'; ++i, ++digits, ++decimals)
      mantissa = mantissa * 10 + static_cast<unsigned>(field[i] - '0');
  }
  if (digits > 0 && digits <= 15 && (i == n || field[i] == ' ' || field[i] == '\0')) {
    const double value = static_cast<double>(mantissa) / kPow10[decimals];
    return static_cast<float>(negative ? -value : value);
  }
  char buf[64];
  return static_cast<float>(std::strtod(Terminated(field, buf), nullptr));
}

namespace {

struct NameRow {
  const char* res;
  const char* from;
  const char* to;
};

// Residue-specific renames, PDB naming to dictionary naming; the writer
// uses the same rows the other way.
constexpr NameRow kNameRows[] = {
    {"SER", "HG", "HG1"},     {"ILE", "CD1", "CD"},     {"ILE", "HD11", "HD1"},
    {"ILE", "HD12", "HD2"},   {"ILE", "HD13", "HD3"},   {"LEU", "CD1", "CD2"},
    {"LEU", "CD2", "CD1"},    {"LEU", "HD11", "HD21"},  {"LEU", "HD12", "HD22"},
    {"LEU", "HD13", "HD23"},  {"LEU", "HD21", "HD11"},  {"LEU", "HD22", "HD12"},
    {"LEU", "HD23", "HD13"},  {"CYS", "HG", "HG1"},
};

}  // namespace

void ToPdbNames(std::string& resName, std::string& atomName) {
  std::string_view res;
  std::string_view atom;
  PdbNamesOf(resName, atomName, res, atom);
  // The views point into the names or into the table; copy before assigning.
  std::string newRes(res);
  std::string newAtom(atom);
  resName = std::move(newRes);
  atomName = std::move(newAtom);
}

namespace {

bool IsAtomRecord(std::string_view line) { return line.size() >= 54 && line.substr(0, 4) == "ATOM"; }

bool IsFirstAltLoc(std::string_view line) {
  const char alt = line[16];
  return alt == ' ' || alt == 'A' || alt == '1';
}

// A name of at most 7 bytes packed into one integer: byte i in bits 8i..,
// the length in the top byte. Every name the readers take from a line fits
// (at most 4 columns), so names compare as integers. Longer names get a
// key no packed name can equal.
using NameKey = std::uint64_t;
constexpr NameKey kNoName = ~NameKey{0};

constexpr NameKey PackName(const char* text, std::size_t size) {
  if (size > 7) return kNoName;
  NameKey key = static_cast<NameKey>(size) << 56;
  for (std::size_t i = 0; i < size; ++i)
    key |= static_cast<NameKey>(static_cast<unsigned char>(text[i])) << (8 * i);
  return key;
}

constexpr NameKey PackName(std::string_view text) { return PackName(text.data(), text.size()); }

std::size_t NameSize(NameKey key) { return static_cast<std::size_t>(key >> 56); }

void UnpackName(NameKey key, std::string& out) {
  char text[7];
  const std::size_t size = NameSize(key);
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((key >> (8 * i)) & 0xff);
  out.assign(text, size);
}

// Columns first..last (1-based) of a line long enough to hold them,
// trimmed of blanks, packed.
NameKey TrimmedKey(std::string_view line, std::size_t first, std::size_t last) {
  std::size_t b = first - 1;
  std::size_t e = last;
  while (b < e && line[b] == ' ') ++b;
  while (e > b && line[e - 1] == ' ') --e;
  return PackName(line.data() + b, e - b);
}

// Appends one byte to a packed name of at most 6 bytes.
NameKey AppendByte(NameKey key, char c) {
  const std::size_t size = NameSize(key);
  key &= (NameKey{1} << 56) - 1;
  key |= static_cast<NameKey>(static_cast<unsigned char>(c)) << (8 * size);
  return key | (static_cast<NameKey>(size + 1) << 56);
}

// The PDB atom-name rule on packed names: columns 14-16 trimmed, then
// column 13 unless it is a blank (a trailing blank would be trimmed away,
// and a leading one can only stand before an empty rest).
NameKey PdbAtomKey(std::string_view line) {
  const NameKey rest = TrimmedKey(line, 14, 16);
  return line[12] == ' ' ? rest : AppendByte(rest, line[12]);
}

struct KeyRow {
  NameKey res;
  NameKey from;
  NameKey to;
};

constexpr KeyRow PackRow(const NameRow& row) {
  return {PackName(std::string_view(row.res)), PackName(std::string_view(row.from)),
          PackName(std::string_view(row.to))};
}

constexpr KeyRow kKeyRows[] = {
    PackRow(kNameRows[0]),  PackRow(kNameRows[1]),  PackRow(kNameRows[2]),  PackRow(kNameRows[3]),
    PackRow(kNameRows[4]),  PackRow(kNameRows[5]),  PackRow(kNameRows[6]),  PackRow(kNameRows[7]),
    PackRow(kNameRows[8]),  PackRow(kNameRows[9]),  PackRow(kNameRows[10]), PackRow(kNameRows[11]),
    PackRow(kNameRows[12]), PackRow(kNameRows[13]),
};
static_assert(sizeof kKeyRows / sizeof kKeyRows[0] == sizeof kNameRows / sizeof kNameRows[0],
              "every name row has its packed form");

constexpr NameKey kKeyH = PackName("H", 1);
constexpr NameKey kKeyHN = PackName("HN", 2);
constexpr NameKey kKeyHIS = PackName("HIS", 3);
constexpr NameKey kKeyHSD = PackName("HSD", 3);
constexpr NameKey kKeyHSE = PackName("HSE", 3);
constexpr NameKey kKeyHSP = PackName("HSP", 3);

// ToDictionaryNames on packed names.
void ToDictionaryKeys(NameKey& res, NameKey& atom) {
  if (atom == kKeyH) atom = kKeyHN;
  for (const KeyRow& row : kKeyRows) {
    if (res == row.res && atom == row.from) {
      atom = row.to;
      return;
    }
  }
  if (res == kKeyHIS) res = kKeyHSD;
}

// The fields of one kept ATOM line, names packed.
struct AtomFields {
  NameKey resName;
  NameKey atomName;
  float xyz[3];
  std::int32_t resSeq;
  char chainID;
  char iCode;
};

void ReadFields(std::string_view line, bool pdbNaming, AtomFields& rec) {
  rec.resName = TrimmedKey(line, 18, 21);
  if (pdbNaming) {
    rec.atomName = PdbAtomKey(line);
    ToDictionaryKeys(rec.resName, rec.atomName);
  } else {
    rec.atomName = TrimmedKey(line, 13, 16);
  }
  rec.chainID = line[21];
  rec.resSeq = ReadInt(line.substr(22, 4));
  rec.iCode = line[26];
  rec.xyz[0] = ReadFloat(line.substr(30, 8));
  rec.xyz[1] = ReadFloat(line.substr(38, 8));
  rec.xyz[2] = ReadFloat(line.substr(46, 8));
}

// The fields of a line as an atom record.
void FillAtom(const AtomFields& rec, ResUnit& atom) {
  atom.chainID = rec.chainID;
  atom.iCode = rec.iCode;
  atom.resSeq = rec.resSeq;
  atom.coord.assign(rec.xyz, rec.xyz + 3);
  UnpackName(rec.atomName, atom.atomName);
  UnpackName(rec.resName, atom.resName);
}

// Reserves room for as many atoms as the file could hold (one per line of
// at least 54 characters and a line feed), so that the list never moves
// while it is filled. Room that stays unused is address space only: the
// pages of a large block are not touched, so they take no memory.
// A large list is asked to live on huge pages: filling it then takes a few
// hundred page faults instead of one per 4 KB.
void ReserveForFile(const std::string& path, AtomList& atoms) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  atoms.reserve(atoms.size() + static_cast<std::size_t>(st.st_size) / 55 + 1);
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::size_t kHugeWorth = std::size_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(atoms.data() + atoms.size());
  const auto end = reinterpret_cast<std::uintptr_t>(atoms.data() + atoms.capacity());
  const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = end & ~(kPage - 1);
  if (last > first && last - first >= kHugeWorth)
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Collects the lines of one residue and closes it into the caller's lists.
class ResidueCollector {
 public:
  ResidueCollector(AtomList& atoms, ResIndex& resIndex, const ReaderOptions& options)
      : atoms_(atoms), resIndex_(resIndex), options_(options), packed_(stdname.size()) {}

  void Add(const AtomFields& rec) { buffer_.push_back(rec); }

  // Closes the residue named and numbered by the last kept atom (rec).
  void Close(const AtomFields& rec, bool midFile) {
    const int type = TypeOf(rec.resName);
    if (type < 0) {
      UnpackName(rec.resName, text_);
      if (midFile && options_.numberedWarning)
        std::cout << "Warning: Egnore Unknown Residue [" << text_ << "] " << rec.resSeq << std::endl;
      else
        std::cout << "Warning: Egnore Unknown Residue " << text_ << std::endl;
      buffer_.clear();
      return;
    }
    resIndex_.push_back(outCount_);

    const std::vector<std::string>& names = stdname[static_cast<std::size_t>(type)];
    std::vector<NameKey>& keys = packed_[static_cast<std::size_t>(type)];
    if (keys.size() != names.size()) {
      keys.clear();
      for (const std::string& name : names) keys.push_back(PackName(name));
    }
    // Each dictionary entry takes the first buffered atom of its name.
    const std::size_t count = buffer_.size();
    for (std::size_t j = 0; j < names.size(); ++j) {
      std::size_t i = 0;
      while (i < count && buffer_[i].atomName != keys[j]) ++i;
      if (i < count) {
        Emit(buffer_[i]);
      } else if (names[j].empty() || names[j][0] != 'H') {
        UnpackName(rec.resName, text_);
        std::cout << "Warning : residue " << text_ << " " << rec.resSeq << " " << names[j] << std::endl;
      }
    }
    buffer_.clear();
  }

 private:
  // The residue type number of a packed residue name, -1 when the
  // dictionary lacks it. Files hold a few residue names many times over,
  // so each name is looked up in res2num once per call.
  int TypeOf(NameKey name) {
    for (const auto& [key, type] : types_)
      if (key == name) return type;
    UnpackName(name, text_);
    const auto found = res2num.find(text_);
    int type = -1;
    if (found != res2num.end() && found->second >= 0 &&
        static_cast<std::size_t>(found->second) < stdname.size())
      type = found->second;
    types_.emplace_back(name, type);
    return type;
  }

  // Appends one atom (its name is the dictionary name it matched).
  void Emit(const AtomFields& rec) {
    FillAtom(rec, atoms_.emplace_back());
    ++outCount_;
  }

  AtomList& atoms_;
  ResIndex& resIndex_;
  const ReaderOptions& options_;
  std::vector<std::vector<NameKey>> packed_;
  std::vector<std::pair<NameKey, int>> types_;
  std::vector<AtomFields> buffer_;
  std::string text_;
  std::int32_t outCount_ = 0;
};

}  // namespace

std::string PdbAtomName(std::string_view line) {
  std::string name;
  UnpackName(PdbAtomKey(line), name);
  return name;
}

std::string CharmmAtomName(std::string_view line) {
  std::string name;
  UnpackName(TrimmedKey(line, 13, 16), name);
  return name;
}

void ToDictionaryNames(std::string& resName, std::string& atomName) {
  // A name too long for a key matches no rule and stays as it is.
  NameKey res = PackName(resName);
  NameKey atom = PackName(atomName);
  ToDictionaryKeys(res, atom);
  if (res != kNoName) UnpackName(res, resName);
  if (atom != kNoName) UnpackName(atom, atomName);
}

void PdbNamesOf(std::string_view resName, std::string_view atomName, std::string_view& res,
                std::string_view& atom) {
  res = resName;
  atom = atomName;
  const NameKey resKey = PackName(resName);
  NameKey atomKey = PackName(atomName);
  if (atomKey == kKeyHN) {
    atom = "H";
    atomKey = kKeyH;
  }
  for (std::size_t k = 0; k < sizeof kKeyRows / sizeof kKeyRows[0]; ++k) {
    if (resKey == kKeyRows[k].res && atomKey == kKeyRows[k].to) {
      atom = kNameRows[k].from;
      return;
    }
  }
  if (resKey == kKeyHSP || resKey == kKeyHSE || resKey == kKeyHSD) res = "HIS";
}

bool ReadIndexed(const std::string& path, AtomList& atoms, ResIndex& resIndex,
                 const ReaderOptions& options) {
  std::ifstream in;
  if (!OpenInput(path, in)) {
    ReportOpenError(path);
    return false;
  }
  ReserveForFile(path, atoms);
  ResidueCollector residues(atoms, resIndex, options);
  // The working record: the last kept atom (empty names, 0, 0, 0 at first).
  AtomFields work{PackName("", 0), PackName("", 0), {0.0f, 0.0f, 0.0f}, 0, ' ', ' '};
  long kept = 0;
  LineReader lines(in);
  std::string_view line;
  while (lines.Next(line)) {
    if (!IsAtomRecord(line)) continue;
    if (!IsFirstAltLoc(line)) continue;
    if (options.hydrogenTest && line.size() > 77 && line[77] == 'H') continue;
    // Only kept lines take part in the residue-boundary test: a dropped
    // first line of a residue must not close the residue before it, or
    // that residue would be closed a second time, empty.
    if (kept > 0) {
      const std::int32_t number = ReadInt(line.substr(22, 4));
      if (number != work.resSeq || line[26] != work.iCode) residues.Close(work, true);
    }
    ReadFields(line, options.pdbNaming, work);
    residues.Add(work);
    ++kept;
  }
  in.close();
  residues.Close(work, false);
  return true;
}

bool ReadPlain(const std::string& path, AtomList& atoms, bool pdbNaming) {
  std::ifstream in;
  if (!OpenInput(path, in)) {
    ReportOpenError(path);
    return false;
  }
  AtomFields fields;
  LineReader lines(in);
  std::string_view line;
  while (lines.Next(line)) {
    if (!IsAtomRecord(line) || !IsFirstAltLoc(line)) continue;
    ReadFields(line, pdbNaming, fields);
    FillAtom(fields, atoms.emplace_back());
  }
  return true;
}

}  // namespace pdbline
