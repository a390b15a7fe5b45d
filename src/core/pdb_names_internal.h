// The naming rules of the PDB readers on short names, inline: the record
// reader runs them for every atom. Private to the engine's sources.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/name.h"

namespace quorel::pdbtext {

struct NameRule {
  Name res;
  Name from;
  Name to;
};

// Residue-specific renames, PDB naming to dictionary naming; the writer
// uses the same rows the other way.
inline constexpr NameRule kNameRules[] = {
    {"SER", "HG", "HG1"},    {"ILE", "CD1", "CD"},    {"ILE", "HD11", "HD1"},  {"ILE", "HD12", "HD2"},
    {"ILE", "HD13", "HD3"},  {"LEU", "CD1", "CD2"},   {"LEU", "CD2", "CD1"},   {"LEU", "HD11", "HD21"},
    {"LEU", "HD12", "HD22"}, {"LEU", "HD13", "HD23"}, {"LEU", "HD21", "HD11"}, {"LEU", "HD22", "HD12"},
    {"LEU", "HD23", "HD13"}, {"CYS", "HG", "HG1"},
};

inline constexpr Name kNameH = "H";
inline constexpr Name kNameHN = "HN";
inline constexpr Name kNameHIS = "HIS";
inline constexpr Name kNameHSD = "HSD";
inline constexpr Name kNameHSE = "HSE";
inline constexpr Name kNameHSP = "HSP";

// Columns first..last (1-based) of a line long enough to hold them,
// trimmed of blanks.
inline Name TrimmedName(std::string_view line, std::size_t first, std::size_t last) {
  std::size_t b = first - 1;
  std::size_t e = last;
  while (b < e && line[b] == ' ') ++b;
  while (e > b && line[e - 1] == ' ') --e;
  return Name(line.substr(b, e - b));
}

// The PDB atom-name rule: columns 14-16 trimmed, then column 13 unless it
// is a blank (a trailing blank would be trimmed away, and a leading one
// can only stand before an empty rest).
inline Name PdbAtomNameOf(std::string_view line) {
  Name name = TrimmedName(line, 14, 16);
  if (line[12] != ' ') name.push_back(line[12]);
  return name;
}

// ToDictionaryNames on short names. A name cut to Name's capacity matches
// no rule: every rule's names are shorter.
inline void ToDictionaryNamesOf(Name& res, Name& atom) {
  if (atom == kNameH) atom = kNameHN;
  for (const NameRule& rule : kNameRules) {
    if (res == rule.res && atom == rule.from) {
      atom = rule.to;
      return;
    }
  }
  if (res == kNameHIS) res = kNameHSD;
}

}  // namespace quorel::pdbtext
