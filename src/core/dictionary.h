// The residue-atom dictionary as an object: residue types in file order,
// each with its atom names in dictionary order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/name.h"

namespace quorel {

class Dictionary {
 public:
  Dictionary() = default;

  // The file's tokens, split at white space: "RES" and a name start a type,
  // every other token is an atom name of the latest type. Throws FileError
  // when the file cannot be read, Error ("dictionary: more than 32767
  // residue types") for more types than 16-bit type numbers hold.
  static Dictionary Load(const std::string& path);
  static Dictionary Parse(std::string_view text);
  // The dictionary shipped with the installation (path fixed when the
  // library was configured). Throws FileError when it is not there.
  static const std::string& InstalledPath();

  // Type number of a residue name, -1 when the dictionary lacks it.
  std::int32_t type_of(std::string_view residue) const;
  // The same of a name as records hold it, looked up in a small table
  // (no string made): the readers ask it once per residue.
  std::int32_t type_of_name(const Name& residue) const {
    if (type_slots_.empty()) return -1;
    for (std::size_t slot = KeySlot(residue, type_mask_);; slot = (slot + 1) & type_mask_) {
      const TypeSlot& t = type_slots_[slot];
      if (t.type == kEmptySlot) return -1;
      if (t.name == residue) return t.type;
    }
  }
  std::size_t size() const { return names_.size(); }
  const std::string& residue_name(std::int32_t type) const { return names_[static_cast<std::size_t>(type)]; }
  const std::vector<std::string>& atoms(std::int32_t type) const {
    return atoms_[static_cast<std::size_t>(type)];
  }
  // The atom names of a type as names, for matching records' names: made
  // once with the dictionary, not by every reading. A name longer than a
  // record's name can be gets a key of control bytes that no record's
  // name holds.
  const std::vector<Name>& atom_keys(std::int32_t type) const {
    return keys_[static_cast<std::size_t>(type)];
  }
  // The first position of a key equal to name among a type's keys, -1
  // when none is (a lookup in a small table, not a search of the keys).
  std::int32_t key_position(std::int32_t type, const Name& name) const {
    const KeyTable& table = key_tables_[static_cast<std::size_t>(type)];
    const std::vector<Name>& keys = keys_[static_cast<std::size_t>(type)];
    for (std::size_t slot = KeySlot(name, table.mask);; slot = (slot + 1) & table.mask) {
      const std::int32_t at = table.slots[slot];
      if (at < 0 || keys[static_cast<std::size_t>(at)] == name) return at;
    }
  }
  // Position of an atom name within a type, -1 when absent.
  std::int32_t atom_position(std::int32_t type, std::string_view atom) const;
  bool empty() const { return names_.empty(); }

  // Builds a dictionary from tables already split: names[k] and atoms[k]
  // for type k, and the name-to-type lookup (which may leave types out).
  static Dictionary FromTables(std::vector<std::string> names, std::vector<std::vector<std::string>> atoms,
                               const std::unordered_map<std::string, std::int32_t>& lookup);

 private:
  std::vector<std::string> names_;
  std::vector<std::vector<std::string>> atoms_;
  std::unordered_map<std::string, std::int32_t> types_;
  std::vector<std::vector<Name>> keys_;  // atoms_ as names
  // Per type, the first position of each distinct key by a hash of it,
  // open addressing in a table at most half full (-1: an empty slot).
  struct KeyTable {
    std::vector<std::int32_t> slots;
    std::size_t mask = 0;
  };
  std::vector<KeyTable> key_tables_;
  // type_of's value of every name a Name holds whole, open addressing in
  // a table at most half full.
  static constexpr std::int32_t kEmptySlot = -2;
  struct TypeSlot {
    Name name;
    std::int32_t type = kEmptySlot;
  };
  std::vector<TypeSlot> type_slots_;
  std::size_t type_mask_ = 0;

  static std::size_t KeySlot(const Name& name, std::size_t mask) {
    std::uint64_t word;
    std::memcpy(&word, &name, sizeof word);
    return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15u) >> 40) & mask;
  }

  void make_keys();
};

}  // namespace quorel
