#include "core/pdb_names.h"

#include <cstdint>
#include <cstring>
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

Name EngineAtomNameOfColumns(const char* columns) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint32_t four = 0;
  std::memcpy(&four, columns, 4);
  // Which bytes are not blank, one bit each; the name runs from the first
  // of them to the last.
  const std::uint32_t x = four ^ 0x20202020u;
  const unsigned filled =
      static_cast<unsigned>((x & 0xffu) != 0) | static_cast<unsigned>((x & 0xff00u) != 0) << 1 |
      static_cast<unsigned>((x & 0xff0000u) != 0) << 2 | static_cast<unsigned>((x & 0xff000000u) != 0) << 3;
  static constexpr std::uint8_t kFirst[16] = {0, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0};
  static constexpr std::uint8_t kSize[16] = {0, 1, 1, 2, 1, 3, 2, 3, 1, 4, 3, 4, 2, 4, 3, 4};
  const unsigned first = kFirst[filled], n = kSize[filled];
  std::uint64_t name = (std::uint64_t{four} >> (8 * first)) & ((std::uint64_t{1} << (8 * n)) - 1);
  // A leading digit goes to the end.
  const std::uint64_t lead = name & 0xffu;
  const std::uint64_t rotated = (name >> 8) | lead << (8 * (n > 0 ? n - 1 : 0));
  if (n > 1 && lead - '0' <= 9) name = rotated;
  // Lower case raised, byte by byte at once: a byte below 0x80 from 'a'
  // to 'z' loses 0x20 (no carry crosses a byte).
  const std::uint64_t low7 = name & 0x7f7f7f7fu;
  const std::uint64_t from_a = low7 + 0x1f1f1f1fu;  // 0x80 - 'a'
  const std::uint64_t past_z = low7 + 0x05050505u;  // 0x80 - 'z' - 1
  name -= (from_a & ~past_z & ~name & 0x80808080u) >> 2;
  char text[8];
  std::memcpy(text, &name, 8);
  return Name::Padded(text, n);
#else
  std::string_view f(columns, 4);
  while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  return EngineAtomName(f);
#endif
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
