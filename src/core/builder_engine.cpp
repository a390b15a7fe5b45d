// The engine's rules of the residue builder: a residue ends where model,
// chain, number or insertion code change, or where another residue name
// stands under one number without an alternate location; the first
// conformer met holds, with its residue name, and per atom name the first
// record present of it, the blank location or a conformer of that name;
// modified amino acids are read as their parents; unknown residues are
// kept (outside the sequence) and counted, missing heavy atoms listed in
// one summary.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/builder.h"
#include "core/builder_naming_internal.h"
#include "residue/modified.h"

namespace quorel {
namespace {

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

void StructureBuilder::close_engine(Pending& p, const BuildRecord* records, bool /*mid_file*/) {
  if (p.end == p.begin) return;
  // The conformer kept is the first alternate location met, in file
  // order; its residue name decides the type (a residue whose conformers
  // are different residues is the first of them).
  Name res = work_res_;
  Name file_name = records[p.end - 1].file_res;
  bool hetero = true;
  for (std::uint32_t i = p.begin; i < p.end; ++i) {
    const BuildRecord& r = records[i];
    hetero = hetero && r.hetero;
    if (p.conformer == ' ' && r.altloc != ' ') {
      p.conformer = r.altloc;
      res = r.res;
      file_name = r.file_res;
    }
  }
  p.records_res = res;
  p.type = type_of(res);
  Name name = res;
  bool modified = false;
  if (p.type < 0 && options_.aliases) {
    // A modified amino acid the dictionary lacks is read as its parent.
    const std::string_view parent = ParentOfModified(res.view());
    if (!parent.empty()) {
      const Name key = ResidueKey(Name(parent), options_);
      const std::int32_t type = type_of(key);
      if (type >= 0) {
        p.type = type;
        name = key;
        modified = true;
      }
    }
  }
  if (p.type < 0) {
    ++unknown_count_;
    const std::string text = res.str();
    if (unknown_names_.size() < 64 &&
        std::find(unknown_names_.begin(), unknown_names_.end(), text) == unknown_names_.end())
      unknown_names_.push_back(text);
    if (options_.keep_unknown) p.residue = append_residue(-1, res, hetero, file_name);
  } else {
    p.residue = append_residue(p.type, name, hetero, file_name);
    s_.residues[p.residue].modified = modified;
  }
  pending_.push_back(std::move(p));
}

void StructureBuilder::place_engine(Pending& p, Placed& out) const {
  const Residue& residue = s_.residues[p.residue];
  const BuildRecord* all = chunks_[p.chunk].records.data();
  const std::int64_t line_offset = chunks_[p.chunk].line_offset;
  // One record per atom name, the first present of the blank location,
  // the kept conformer and the conformers of its residue name (an atom
  // that only another conformer of that residue holds is kept).
  const Name res_name = residue.name;
  const auto emit = [&](const BuildRecord& b, const Name& atom_name) {
    out.emit(b, atom_name, res_name, line_offset + b.line);
  };
  std::vector<std::uint32_t>& chosen = out.chosen;
  std::vector<Name>& names = out.names;  // their names as they enter the dictionary
  chosen.clear();
  names.clear();
  // A bit per name taken, by a hash of its word: a name whose bit is clear
  // is new without a search (names seldom repeat within a residue).
  std::uint64_t taken = 0;
  for (std::uint32_t i = p.begin; i < p.end; ++i) {
    const BuildRecord& b = all[i];
    if (b.res != p.records_res && b.altloc != ' ' && b.altloc != p.conformer) continue;
    std::uint64_t word;
    std::memcpy(&word, &b.atom, sizeof word);
    const std::uint64_t bit = std::uint64_t{1} << ((word * 0x9E3779B97F4A7C15u) >> 58);
    if ((taken & bit) != 0 && std::find(names.begin(), names.end(), b.atom) != names.end()) continue;
    taken |= bit;
    chosen.push_back(i);
    names.push_back(b.atom);
  }
  // Emitting grows out's atom arrays, so the sizes are read once here.
  const std::size_t n_chosen = chosen.size();
  if (p.type < 0) {
    for (std::size_t c = 0; c < n_chosen; ++c) emit(all[chosen[c]], names[c]);
    return;
  }
  const std::vector<std::string>& dict_names = dict_.atoms(p.type);
  const std::vector<Name>& keys = dict_.atom_keys(p.type);
  std::vector<char>& used = out.used;
  std::vector<std::uint32_t>& match = out.match;
  // Each dictionary name takes the first unused record of that name. While
  // the chosen names are distinct, that is each record's first dictionary
  // name: looked up record by record, however many hydrogens a file lacks.
  const auto match_keys = [&](bool by_name) {
    used.assign(n_chosen, 0);
    match.assign(keys.size(), kNoResidue);
    if (!by_name) {
      // The names are distinct here, so no other record has taken the
      // first key of a record's name: looked up, not searched for.
      for (std::size_t c = 0; c < n_chosen; ++c) {
        const std::int32_t j = dict_.key_position(p.type, names[c]);
        if (j >= 0 && match[static_cast<std::size_t>(j)] == kNoResidue) {
          match[static_cast<std::size_t>(j)] = static_cast<std::uint32_t>(c);
          used[c] = 1;
        }
      }
      return;
    }
    for (std::size_t j = 0; j < keys.size(); ++j) {
      for (std::size_t c = 0; c < n_chosen; ++c) {
        if (used[c] == 0 && names[c] == keys[j]) {
          used[c] = 1;
          match[j] = static_cast<std::uint32_t>(c);
          break;
        }
      }
    }
  };
  match_keys(false);
  // Names the dictionary lacks may be another naming of one it has.
  bool renamed = false;
  bool repeated = false;  // a new name equal to another chosen name
  for (std::size_t c = 0; c < n_chosen; ++c) {
    if (used[c] != 0) continue;
    for (const Rename& rn : Renames()) {
      if ((!rn.res.empty() && res_name != rn.res && all[chosen[c]].file_res != rn.res) || names[c] != rn.from)
        continue;
      if (Contains(dict_names, rn.to_text)) {
        names[c] = rn.to;
        renamed = true;
        for (std::size_t k = 0; k < n_chosen && !repeated; ++k) repeated = k != c && names[k] == rn.to;
        break;
      }
      if (rn.dropped_otherwise) {
        names[c] = Name();  // not placed
        break;
      }
    }
  }
  // A new name may repeat one already there: then each dictionary name
  // takes the first unused record in file order. While the names stay
  // distinct, that is again each record's first dictionary name.
  if (renamed) match_keys(repeated);
  for (std::size_t j = 0; j < keys.size(); ++j) {
    if (match[j] != kNoResidue) {
      emit(all[chosen[match[j]]], keys[j]);
    } else if (!dict_names[j].empty() && dict_names[j][0] != 'H') {
      p.missing += p.missing.empty() ? " " : ",";
      p.missing += dict_names[j];
    }
  }
  // Atoms the dictionary does not list (OXT, other hydrogens) follow,
  // but for a modified residue read as its parent, which is the parent's
  // atoms only (SEP's phosphate is not of SER).
  if (residue.modified) return;
  for (std::size_t c = 0; c < n_chosen; ++c)
    if (used[c] == 0 && !names[c].empty()) emit(all[chosen[c]], names[c]);
}

void StructureBuilder::end_engine() {
  if (collected_ > 0) close_residue(false);
  place_all();
  if (repeated_chain_) regroup_chains();
  summarize();
}

}  // namespace quorel
