// Atom and residue names of PDB records: the PDB atom-name rule and the
// table between PDB naming and the dictionary's, and the names packed
// into integers that the readers compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorel::pdbtext {

// A name of at most 7 bytes packed into one integer: byte i in bits 8i..,
// the length in the top byte, so names compare as integers. Longer names
// get a key no packed name can equal.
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
inline std::size_t NameSize(NameKey key) { return static_cast<std::size_t>(key >> 56); }
void UnpackName(NameKey key, std::string& out);
// The text of a packed name in place (bytes in memory order: little-endian
// machines); empty for the key of a name too long to pack.
inline std::string_view KeyView(const NameKey& key) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packed names are read in memory order");
  const auto size = static_cast<std::size_t>(key >> 56);
  return size > 7 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(&key), size);
}

// Atom name of PDB naming: columns 14-16 trimmed, column 13 appended, then
// trimmed again (1HD1 becomes HD11).
std::string PdbAtomName(std::string_view line);

// Atom name taken as it stands: columns 13-16 trimmed.
std::string CharmmAtomName(std::string_view line);

// PDB to dictionary naming: "H" becomes "HN", then the first matching row
// of the residue-specific table (SER/CYS HG, ILE CD1 and HD1x, the LEU
// delta swap, HIS to HSD). resName is the name as read.
void ToDictionaryNames(std::string& resName, std::string& atomName);

// Dictionary to PDB naming, the inverse table ("HN" to "H", HSD/HSE/HSP to
// HIS, ...), applied to copies by the standard writer.
void ToPdbNames(std::string& resName, std::string& atomName);

// The same table without copies, for the writers: res and atom are set to
// the names as written, views of the given names or of the table's texts.
void PdbNamesOf(std::string_view resName, std::string_view atomName, std::string_view& res,
                std::string_view& atom);

}  // namespace quorel::pdbtext
