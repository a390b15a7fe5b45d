#include "core/pdb_names.h"

#include <string>
#include <utility>

#include "core/pdb_names_internal.h"

namespace quorel::pdbtext {

Name EngineAtomName(std::string_view trimmed) {
  char name[Name::kCapacity];
  const std::size_t n = trimmed.size() < Name::kCapacity ? trimmed.size() : Name::kCapacity;
  // A leading digit goes to the end: byte i is then byte i + 1, wrapping
  // (a compare per byte, not a division: this runs for every record).
  const std::size_t shift = n > 1 && trimmed[0] >= '0' && trimmed[0] <= '9' ? 1 : 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = i + shift;
    const char c = trimmed[k == n ? 0 : k];
    name[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return Name(std::string_view(name, n));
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

std::string PdbAtomName(std::string_view line) { return PdbAtomNameOf(line).str(); }

std::string CharmmAtomName(std::string_view line) { return TrimmedName(line, 13, 16).str(); }

void ToDictionaryNames(std::string& resName, std::string& atomName) {
  // A name longer than a Name holds matches no rule and stays as it is.
  Name res(resName);
  Name atom(atomName);
  ToDictionaryNamesOf(res, atom);
  if (resName.size() <= Name::kCapacity) resName.assign(res.view());
  if (atomName.size() <= Name::kCapacity) atomName.assign(atom.view());
}

void PdbNamesOf(std::string_view resName, std::string_view atomName, std::string_view& res,
                std::string_view& atom) {
  res = resName;
  atom = atomName;
  const Name resShort(resName);
  Name atomShort(atomName);
  if (atomShort == kNameHN) {
    atom = "H";
    atomShort = kNameH;
  }
  for (const NameRule& rule : kNameRules) {
    if (resShort == rule.res && atomShort == rule.to) {
      atom = rule.from.view();
      return;
    }
  }
  if (resShort == kNameHSP || resShort == kNameHSE || resShort == kNameHSD) res = "HIS";
}

}  // namespace quorel::pdbtext
