/*
 * Turns a text of residue types and their atom names into numbered tables and answers lookups by
 * name. Parse and FromTables fill the name, atom and lookup tables, then call make_keys, which
 * derives the hash tables from them; Load reads a file and hands its text to Parse. A type's
 * number is its index in the per-type tables, so these must stay equally long.
 */
#include "core/dictionary.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <limits>
#include <string>

#include "core/error.h"

#ifndef QUOREL_INSTALLED_DICTIONARY
#define QUOREL_INSTALLED_DICTIONARY ""
#endif

namespace quorel {

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr std::size_t kMaxTypes = std::numeric_limits<std::int16_t>::max();

}  // namespace

Dictionary Dictionary::Parse(std::string_view text) {
  Dictionary d;
  std::size_t pos = 0;
  const auto next = [&](std::string_view& token) {
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !IsSpace(text[pos])) ++pos;
    token = text.substr(start, pos - start);
    return pos > start;
  };
  // Atom names before the first RES belong to the first type.
  std::vector<std::string> atoms;
  std::string_view token;
  bool any = false;
  while (next(token)) {
    if (token == "RES") {
      // A new RES closes the type before it. At the first RES nothing is closed, so atoms read so
      // far stay in the list.
      if (any) {
        d.atoms_.push_back(std::move(atoms));
        atoms.clear();
      }
      std::string_view name;
      next(name);
      // Type numbers are 16-bit in the console program's tables, which drop
      // the types past that range: refused here rather than dropped.
      if (d.names_.size() >= kMaxTypes)
        throw Error("dictionary: more than " + std::to_string(kMaxTypes) + " residue types");
      // When a name repeats, the later type takes over the lookup; the earlier one keeps its
      // number and atoms.
      d.types_[std::string(name)] = static_cast<std::int32_t>(d.names_.size());
      d.names_.emplace_back(name);
      any = true;
    } else {
      atoms.emplace_back(token);
    }
  }
  // No RES follows the last type, so it is closed here; otherwise atoms_ would be one shorter than
  // names_.
  if (any) d.atoms_.push_back(std::move(atoms));
  d.make_keys();
  return d;
}

Dictionary Dictionary::Load(const std::string& path) {
  // On Linux a directory can be opened as a stream and fails only when read, so it is refused
  // first.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw FileError(path, EISDIR, "cannot read the dictionary");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError(path, errno != 0 ? errno : ENOENT, "cannot open the dictionary");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw FileError(path, EIO, "cannot read the dictionary");
  return Parse(text);
}

const std::string& Dictionary::InstalledPath() {
  static const std::string path = QUOREL_INSTALLED_DICTIONARY;
  return path;
}

std::int32_t Dictionary::type_of(std::string_view residue) const {
  const auto found = types_.find(std::string(residue));
  // A lookup given to FromTables may hold numbers outside the tables; these count as absent.
  if (found == types_.end() || found->second < 0 || static_cast<std::size_t>(found->second) >= atoms_.size())
    return -1;
  return found->second;
}

std::int32_t Dictionary::atom_position(std::int32_t type, std::string_view atom) const {
  const std::vector<std::string>& list = atoms(type);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == atom) return static_cast<std::int32_t>(i);
  return -1;
}

Dictionary Dictionary::FromTables(std::vector<std::string> names, std::vector<std::vector<std::string>> atoms,
                                  const std::unordered_map<std::string, std::int32_t>& lookup) {
  Dictionary d;
  d.names_ = std::move(names);
  d.atoms_ = std::move(atoms);
  // Cuts the names, or pads them with empty ones, to one per atom list.
  d.names_.resize(d.atoms_.size());
  d.types_.insert(lookup.begin(), lookup.end());
  d.make_keys();
  return d;
}

void Dictionary::make_keys() {
  keys_.assign(atoms_.size(), {});
  key_tables_.assign(atoms_.size(), {});
  for (std::size_t t = 0; t < atoms_.size(); ++t) {
    std::vector<Name>& keys = keys_[t];
    keys.reserve(atoms_[t].size());
    for (const std::string& name : atoms_[t])
      keys.push_back(name.size() <= Name::kCapacity ? Name(name) : Name("\x01\x01\x01\x01\x01\x01\x01"));
    KeyTable& table = key_tables_[t];
    // A power of two, so that the mask wraps the probing, and at least twice the keys, so that an
    // empty slot always ends it: 4 keys get 8 slots, 5 get 16.
    std::size_t size = 8;
    while (size < 2 * keys.size()) size *= 2;
    table.slots.assign(size, -1);
    table.mask = size - 1;
    for (std::size_t j = 0; j < keys.size(); ++j) {
      std::size_t slot = KeySlot(keys[j], table.mask);
      while (table.slots[slot] >= 0 && keys[static_cast<std::size_t>(table.slots[slot])] != keys[j])
        slot = (slot + 1) & table.mask;
      if (table.slots[slot] < 0) table.slots[slot] = static_cast<std::int32_t>(j);  // the first of equal keys
    }
  }
  // A name longer than a Name holds is never asked by Name.
  std::size_t size = 8;
  while (size < 2 * types_.size()) size *= 2;
  type_slots_.assign(size, {});
  type_mask_ = size - 1;
  for (const auto& entry : types_) {
    const std::string& name = entry.first;
    if (name.size() > Name::kCapacity) continue;
    const Name key(name);
    std::size_t slot = KeySlot(key, type_mask_);
    while (type_slots_[slot].type != kEmptySlot) slot = (slot + 1) & type_mask_;
    // type_of may give -1 here, which differs from kEmptySlot, so probing goes on past such an
    // entry.
    type_slots_[slot] = {key, type_of(name)};
  }
}

}  // namespace quorel
