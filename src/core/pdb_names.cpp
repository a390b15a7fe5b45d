#include "core/pdb_names.h"

#include <string>
#include <utility>

#include "core/pdb_names_internal.h"

namespace quorel::pdbtext {

void UnpackName(NameKey key, std::string& out) {
  char text[7];
  const std::size_t size = NameSize(key);
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((key >> (8 * i)) & 0xff);
  out.assign(text, size);
}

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

}  // namespace quorel::pdbtext
