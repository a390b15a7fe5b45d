/*
 * Tells mmCIF from PDB by looking at the text alone. DetectFormat first looks for a data block
 * heading at the first token, then walks the lines for PDB record names. The helpers take views
 * into the caller's text and copy nothing, and no state outlives a call.
 */
#include "formats/detect.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quorel {

namespace {

// Record names of the PDB format and those common programs add (USER,
// SIGATM...). A record name is columns 1-6 without trailing blanks.
constexpr std::array<std::string_view, 58> kPdbRecords = {
    "HEADER", "OBSLTE", "TITLE",  "SPLIT",  "CAVEAT", "COMPND", "SOURCE", "KEYWDS", "EXPDTA", "NUMMDL",
    "MDLTYP", "AUTHOR", "REVDAT", "SPRSDE", "JRNL",   "REMARK", "DBREF",  "DBREF1", "DBREF2", "SEQADV",
    "SEQRES", "MODRES", "HET",    "HETNAM", "HETSYN", "FORMUL", "HELIX",  "SHEET",  "SSBOND", "LINK",
    "CISPEP", "SITE",   "CRYST1", "ORIGX1", "ORIGX2", "ORIGX3", "SCALE1", "SCALE2", "SCALE3", "MTRIX1",
    "MTRIX2", "MTRIX3", "MODEL",  "ATOM",   "ANISOU", "TER",    "HETATM", "ENDMDL", "CONECT", "MASTER",
    "END",    "SIGATM", "SIGUIJ", "USER",   "TVECT",  "LINKR",  "HYDBND", "SLTBRG"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Lines shorter than six characters are taken whole, so "TER" and "TER   " both give "TER". Only
// spaces are trimmed: a tab stays and spoils the match.
std::string_view RecordName(std::string_view line) {
  std::string_view name = line.substr(0, 6);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

bool IsPdbRecord(std::string_view line) {
  const std::string_view name = RecordName(line);
  return std::find(kPdbRecords.begin(), kPdbRecords.end(), name) != kPdbRecords.end();
}

// The two blanks after ATOM are required, so a line starting "ATOMIC" or "ATOM 1" does not count.
bool StartsAtomRecord(std::string_view line) {
  return line.substr(0, 6) == "ATOM  " || line.substr(0, 6) == "HETATM";
}

bool StartsDataBlock(std::string_view text) {
  if (text.size() < 5) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != "data"[i]) return false;
  return text[4] == '_';
}

}  // namespace

Format DetectFormat(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  // mmCIF: skip blanks and comment lines to the first token.
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsBlank(text[i])) {
      ++i;
    } else if (text[i] == '#') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    } else {
      break;
    }
  }
  // Must come before the PDB test: atom rows of an mmCIF table can start with "ATOM  " too and
  // would pass for PDB.
  if (StartsDataBlock(text.substr(i))) return Format::kMmcif;

  // PDB: lines end at LF, CR or CR LF.
  bool first = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view line = text.substr(at, end - at);
    const bool blank = std::all_of(line.begin(), line.end(), IsBlank);
    if (!blank) {
      // The wider list counts only on the first non-blank line, since words like TITLE or END may
      // open a line of any text.
      if (first && IsPdbRecord(line)) return Format::kPdb;
      if (StartsAtomRecord(line)) return Format::kPdb;
      first = false;
    }
    // For CR LF this leaves an empty line between the two, which is blank and so does not clear
    // first.
    at = end + 1;
  }
  return Format::kUnknown;
}

const char* FormatName(Format format) {
  switch (format) {
    case Format::kPdb:
      return "PDB";
    case Format::kMmcif:
      return "mmCIF";
    case Format::kUnknown:
      break;
  }
  return "unknown";
}

}  // namespace quorel
