#include "core/pdb_text.h"

#include "core/pdb_names_internal.h"

namespace quorel::pdbtext {

bool IsAtomRecord(std::string_view line) { return line.size() >= 54 && line.substr(0, 4) == "ATOM"; }

bool IsFirstAltLoc(std::string_view line) {
  const char alt = line[16];
  return alt == ' ' || alt == 'A' || alt == '1';
}

void ReadFields(std::string_view line, bool pdbNaming, AtomFields& rec) {
  rec.resName = TrimmedName(line, 18, 21);
  if (pdbNaming) {
    rec.atomName = PdbAtomNameOf(line);
    ToDictionaryNamesOf(rec.resName, rec.atomName);
  } else {
    rec.atomName = TrimmedName(line, 13, 16);
  }
  rec.chainID = line[21];
  // A plain decimal field is no hybrid-36 one, and ReadPlainInt gives it
  // ReadInt's value: the common case without a call.
  const std::string_view number = line.substr(22, 4);
  if (!ReadPlainInt(number, rec.resSeq)) rec.resSeq = ReadResidueNumber(number);
  rec.iCode = line[26];
  rec.xyz[0] = ReadFloat(line.substr(30, 8));
  rec.xyz[1] = ReadFloat(line.substr(38, 8));
  rec.xyz[2] = ReadFloat(line.substr(46, 8));
}

}  // namespace quorel::pdbtext
