// The packed-name rules of the PDB readers, inline: the record reader
// runs them for every atom. Private to the engine's sources.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/pdb_names.h"

namespace quorel::pdbtext {

struct NameRow {
  const char* res;
  const char* from;
  const char* to;
};

// Residue-specific renames, PDB naming to dictionary naming; the writer
// uses the same rows the other way.
inline constexpr NameRow kNameRows[] = {
    {"SER", "HG", "HG1"},     {"ILE", "CD1", "CD"},     {"ILE", "HD11", "HD1"},
    {"ILE", "HD12", "HD2"},   {"ILE", "HD13", "HD3"},   {"LEU", "CD1", "CD2"},
    {"LEU", "CD2", "CD1"},    {"LEU", "HD11", "HD21"},  {"LEU", "HD12", "HD22"},
    {"LEU", "HD13", "HD23"},  {"LEU", "HD21", "HD11"},  {"LEU", "HD22", "HD12"},
    {"LEU", "HD23", "HD13"},  {"CYS", "HG", "HG1"},
};

// Columns first..last (1-based) of a line long enough to hold them,
// trimmed of blanks, packed.
inline NameKey TrimmedKey(std::string_view line, std::size_t first, std::size_t last) {
  std::size_t b = first - 1;
  std::size_t e = last;
  while (b < e && line[b] == ' ') ++b;
  while (e > b && line[e - 1] == ' ') --e;
  return PackName(line.data() + b, e - b);
}

// Appends one byte to a packed name of at most 6 bytes.
inline NameKey AppendByte(NameKey key, char c) {
  const std::size_t size = NameSize(key);
  key &= (NameKey{1} << 56) - 1;
  key |= static_cast<NameKey>(static_cast<unsigned char>(c)) << (8 * size);
  return key | (static_cast<NameKey>(size + 1) << 56);
}

// The PDB atom-name rule on packed names: columns 14-16 trimmed, then
// column 13 unless it is a blank (a trailing blank would be trimmed away,
// and a leading one can only stand before an empty rest).
inline NameKey PdbAtomKey(std::string_view line) {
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

inline constexpr KeyRow kKeyRows[] = {
    PackRow(kNameRows[0]),  PackRow(kNameRows[1]),  PackRow(kNameRows[2]),  PackRow(kNameRows[3]),
    PackRow(kNameRows[4]),  PackRow(kNameRows[5]),  PackRow(kNameRows[6]),  PackRow(kNameRows[7]),
    PackRow(kNameRows[8]),  PackRow(kNameRows[9]),  PackRow(kNameRows[10]), PackRow(kNameRows[11]),
    PackRow(kNameRows[12]), PackRow(kNameRows[13]),
};
static_assert(sizeof kKeyRows / sizeof kKeyRows[0] == sizeof kNameRows / sizeof kNameRows[0],
              "every name row has its packed form");

inline constexpr NameKey kKeyH = PackName("H", 1);
inline constexpr NameKey kKeyHN = PackName("HN", 2);
inline constexpr NameKey kKeyHIS = PackName("HIS", 3);
inline constexpr NameKey kKeyHSD = PackName("HSD", 3);
inline constexpr NameKey kKeyHSE = PackName("HSE", 3);
inline constexpr NameKey kKeyHSP = PackName("HSP", 3);

// ToDictionaryNames on packed names.
inline void ToDictionaryKeys(NameKey& res, NameKey& atom) {
  if (atom == kKeyH) atom = kKeyHN;
  for (const KeyRow& row : kKeyRows) {
    if (res == row.res && atom == row.from) {
      atom = row.to;
      return;
    }
  }
  if (res == kKeyHIS) res = kKeyHSD;
}

}  // namespace quorel::pdbtext
