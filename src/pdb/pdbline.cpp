#include "pdb/pdbline.h"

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
  char buf[32];
  const char* p = Terminated(field, buf);
  while (IsCSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
  return static_cast<std::int32_t>(negative ? -value : value);
}

float ReadFloat(std::string_view field) {
  char buf[64];
  const char* start = Terminated(field, buf);
  // Fast path: [blanks][sign]digits[.digits] ending the field or followed
  // by a blank. m / 10^k with both exact in a double is the correctly
  // rounded quotient, the same double strtod gives.
  const char* p = start;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::uint64_t mantissa = 0;
  int digits = 0;
  int decimals = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  if (*p == '.') {
    for (++p; *p >= '0' && *p <= '9'; ++p, ++digits, ++decimals)
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  }
  if (digits > 0 && digits <= 15 && (*p == '\0' || *p == ' ')) {
    const double value = static_cast<double>(mantissa) / kPow10[decimals];
    return static_cast<float>(negative ? -value : value);
  }
  return static_cast<float>(std::strtod(start, nullptr));
}

std::string PdbAtomName(std::string_view line) {
  std::string name = trim(std::string(Field(line, 14, 16)));
  name += line[12];
  return trim(std::move(name));
}

std::string CharmmAtomName(std::string_view line) { return trim(std::string(Field(line, 13, 16))); }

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

void ToDictionaryNames(std::string& resName, std::string& atomName) {
  if (atomName == "H") atomName = "HN";
  for (const NameRow& row : kNameRows) {
    if (resName == row.res && atomName == row.from) {
      atomName = row.to;
      return;
    }
  }
  if (resName == "HIS") resName = "HSD";
}

void ToPdbNames(std::string& resName, std::string& atomName) {
  if (atomName == "HN") atomName = "H";
  for (const NameRow& row : kNameRows) {
    if (resName == row.res && atomName == row.to) {
      atomName = row.from;
      return;
    }
  }
  if (resName == "HSP" || resName == "HSE" || resName == "HSD") resName = "HIS";
}

namespace {

bool IsAtomRecord(std::string_view line) { return line.size() >= 54 && line.substr(0, 4) == "ATOM"; }

bool IsFirstAltLoc(std::string_view line) {
  const char alt = line[16];
  return alt == ' ' || alt == 'A' || alt == '1';
}

void FillRecord(std::string_view line, bool pdbNaming, ResUnit& rec) {
  rec.resName = trim(std::string(Field(line, 18, 21)));
  if (pdbNaming) {
    rec.atomName = PdbAtomName(line);
    ToDictionaryNames(rec.resName, rec.atomName);
  } else {
    rec.atomName = CharmmAtomName(line);
  }
  rec.chainID = line[21];
  rec.resSeq = ReadInt(Field(line, 23, 26));
  rec.iCode = line[26];
  rec.coord.resize(3);
  rec.coord[0] = ReadFloat(Field(line, 31, 38));
  rec.coord[1] = ReadFloat(Field(line, 39, 46));
  rec.coord[2] = ReadFloat(Field(line, 47, 54));
}

// An atom name packed into one integer (bytes and length), so that the
// dictionary match is an integer compare. Names of 8 or more bytes get a
// key no packed name can equal; the readers never produce such names.
std::uint64_t PackName(const std::string& name) {
  if (name.size() > 7) return ~std::uint64_t{0};
  std::uint64_t key = static_cast<std::uint64_t>(name.size()) << 56;
  for (std::size_t i = 0; i < name.size(); ++i)
    key |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
  return key;
}

// Collects the lines of one residue and closes it into the caller's lists.
class ResidueCollector {
 public:
  ResidueCollector(AtomList& atoms, ResIndex& resIndex, const ReaderOptions& options)
      : atoms_(atoms), resIndex_(resIndex), options_(options), packed_(stdname.size()) {}

  void Add(const ResUnit& rec) { buffer_.push_back(rec); }

  // Closes the residue named and numbered by the last kept atom (rec).
  void Close(const ResUnit& rec, bool midFile) {
    const auto found = res2num.find(rec.resName);
    const std::size_t type = found == res2num.end() ? 0 : static_cast<std::size_t>(found->second);
    if (found == res2num.end() || type >= stdname.size()) {
      if (midFile && options_.numberedWarning)
        std::cout << "Warning: Egnore Unknown Residue [" << rec.resName << "] " << rec.resSeq << std::endl;
      else
        std::cout << "Warning: Egnore Unknown Residue " << rec.resName << std::endl;
      buffer_.clear();
      return;
    }
    resIndex_.push_back(outCount_);

    const std::vector<std::string>& names = stdname[type];
    std::vector<std::uint64_t>& keys = packed_[type];
    if (keys.size() != names.size()) {
      keys.clear();
      for (const std::string& name : names) keys.push_back(PackName(name));
    }
    // slot[j]: the first buffered atom named like dictionary entry j.
    slot_.assign(names.size(), -1);
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
      const std::uint64_t key = PackName(buffer_[i].atomName);
      for (std::size_t j = 0; j < keys.size(); ++j)
        if (keys[j] == key && slot_[j] < 0) slot_[j] = static_cast<int>(i);
    }
    for (std::size_t j = 0; j < names.size(); ++j) {
      if (slot_[j] >= 0) {
        atoms_.push_back(buffer_[static_cast<std::size_t>(slot_[j])]);
        ++outCount_;
      } else if (names[j].empty() || names[j][0] != 'H') {
        std::cout << "Warning : residue " << rec.resName << " " << rec.resSeq << " " << names[j]
                  << std::endl;
      }
    }
    buffer_.clear();
  }

 private:
  AtomList& atoms_;
  ResIndex& resIndex_;
  const ReaderOptions& options_;
  std::vector<std::vector<std::uint64_t>> packed_;
  std::vector<ResUnit> buffer_;
  std::vector<int> slot_;
  std::int32_t outCount_ = 0;
};

}  // namespace

bool ReadIndexed(const std::string& path, AtomList& atoms, ResIndex& resIndex,
                 const ReaderOptions& options) {
  std::ifstream in;
  if (!OpenInput(path, in)) {
    ReportOpenError(path);
    return false;
  }
  ResidueCollector residues(atoms, resIndex, options);
  ResUnit work;
  work.coord.assign(3, 0.0f);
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
      const std::int32_t number = ReadInt(Field(line, 23, 26));
      if (number != work.resSeq || line[26] != work.iCode) residues.Close(work, true);
    }
    FillRecord(line, options.pdbNaming, work);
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
  ResUnit work;
  LineReader lines(in);
  std::string_view line;
  while (lines.Next(line)) {
    if (!IsAtomRecord(line) || !IsFirstAltLoc(line)) continue;
    FillRecord(line, pdbNaming, work);
    atoms.push_back(work);
  }
  return true;
}

}  // namespace pdbline
