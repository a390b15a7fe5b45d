// Residue and atom naming: the aliases of residue names and the renames
// of PDB atom names to the dictionary's.
#include <utility>
#include <vector>

#include "core/builder.h"
#include "core/builder_naming_internal.h"

namespace quorel {
namespace {

struct Alias {
  const char* from;
  const char* to;
};

// Residue names other programs write for the dictionary's residues.
constexpr Alias kAliases[] = {
    {"MSE", "MET"}, {"HID", "HSD"}, {"HIE", "HSE"}, {"HIP", "HSP"}, {"CYX", "CYS"},
};

struct AtomRename {
  const char* res;  // nullptr: every residue
  const char* from;
  const char* to;
  bool dropped_otherwise = false;  // Rename::dropped_otherwise
};

// PDB naming to dictionary naming (Rename).
constexpr AtomRename kRenames[] = {
    {nullptr, "H", "HN"},
    {"SER", "HG", "HG1"},
    {"CYS", "HG", "HG1"},
    {"ILE", "CD1", "CD"},
    {"ILE", "HD11", "HD1"},
    {"ILE", "HD12", "HD2"},
    {"ILE", "HD13", "HD3"},
    {"MET", "SE", "SD"},
    // CHARMM's C-terminal oxygens: OT2 is OXT where the dictionary has
    // one, else not placed.
    {nullptr, "OT1", "O"},
    {nullptr, "OT2", "OXT", true},
};

}  // namespace

const std::vector<Rename>& Renames() {
  static const std::vector<Rename> renames = [] {
    std::vector<Rename> out;
    for (const AtomRename& r : kRenames)
      out.push_back({r.res ? Name(r.res) : Name(), Name(r.from), Name(r.to), r.to, r.dropped_otherwise});
    return out;
  }();
  return renames;
}

Name StructureBuilder::ResidueKey(const Name& name, const BuildOptions& options) {
  // Every name that changes starts with C, H or M.
  if (name.empty() || (name[0] != 'C' && name[0] != 'H' && name[0] != 'M')) return name;
  // Made once: this runs for every record.
  static const Name his("HIS"), hsd("HSD");
  static const std::vector<std::pair<Name, Name>> aliases = [] {
    std::vector<std::pair<Name, Name>> out;
    for (const Alias& a : kAliases) out.emplace_back(Name(a.from), Name(a.to));
    return out;
  }();
  if (name == his) return hsd;
  if (options.aliases) {
    for (const auto& [from, to] : aliases)
      if (name == from) return to;
  }
  return name;
}

}  // namespace quorel
