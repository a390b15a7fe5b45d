#include "core/builder.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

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
};

// PDB naming to dictionary naming, applied only where the dictionary lacks
// the name as written and has the new one, so files already in dictionary
// naming stay as they are.
constexpr AtomRename kRenames[] = {
    {nullptr, "H", "HN"},     {"SER", "HG", "HG1"},     {"CYS", "HG", "HG1"},
    {"ILE", "CD1", "CD"},     {"ILE", "HD11", "HD1"},   {"ILE", "HD12", "HD2"},
    {"ILE", "HD13", "HD3"},   {"MET", "SE", "SD"},
};

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

StructureBuilder::StructureBuilder(const Dictionary& dictionary, const BuildOptions& options, std::string path)
    : dict_(dictionary), options_(options) {
  s_.path = std::move(path);
}

void StructureBuilder::note(DiagnosticKind kind, std::int64_t line, std::string residue, std::string text) {
  Diagnostic d;
  d.kind = kind;
  d.side = options_.side;
  d.file = s_.path;
  d.line = line;
  d.residue = std::move(residue);
  d.text = std::move(text);
  diags_.push_back(std::move(d));
}

bool StructureBuilder::starts_new_residue(const AtomRecord& r, std::string_view res_name) const {
  if (boundary_) return true;
  if (r.number != work_.number || r.icode != work_.icode || r.chain != work_.chain) return true;
  if (options_.console) return false;
  // Another residue name under one number is a second conformer only when
  // the record says so by an alternate location; otherwise it is another
  // residue that the file failed to number apart.
  return res_name != first_res_name_ && r.altloc == ' ';
}

void StructureBuilder::add(const AtomRecord& record) {
  std::string res_name(record.res_name);
  std::string atom_name(record.atom_name);
  if (!options_.console) {
    if (res_name == "HIS") res_name = "HSD";
    if (options_.aliases) {
      for (const Alias& a : kAliases)
        if (res_name == a.from) res_name = a.to;
    }
  }
  if (kept_ > 0 && starts_new_residue(record, res_name)) close_residue(true);
  if (buffer_.empty() && !options_.console) first_res_name_ = res_name;
  boundary_ = false;
  work_.res_name = res_name;
  work_.chain.assign(record.chain);
  work_.number = record.number;
  work_.icode = record.icode;
  work_.altloc = record.altloc;
  buffer_.push_back(record);
  AtomRecord& kept = buffer_.back();
  kept.atom_name = kept.res_name = kept.chain = kept.element = {};
  buffer_atom_names_.push_back(std::move(atom_name));
  buffer_res_names_.push_back(std::move(res_name));
  buffer_file_res_names_.emplace_back(record.res_name);
  buffer_elements_.emplace_back(record.element);
  ++kept_;
}

void StructureBuilder::chain_break() {
  boundary_ = true;
  if (!options_.console && !buffer_.empty()) close_residue(true);
  if (!options_.console) chain_open_ = false;
}

void StructureBuilder::start_model(std::int32_t serial) {
  boundary_ = true;
  if (options_.console) return;  // all models form one structure
  if (!buffer_.empty()) close_residue(true);
  model_ = serial;
  model_open_ = false;
  chain_open_ = false;
}

void StructureBuilder::end_model() {
  boundary_ = true;
  if (options_.console) return;
  if (!buffer_.empty()) close_residue(true);
  chain_open_ = false;
}

void StructureBuilder::close_residue(bool mid_file) {
  if (options_.console)
    close_console(mid_file);
  else
    close_engine();
  buffer_.clear();
  buffer_atom_names_.clear();
  buffer_res_names_.clear();
  buffer_file_res_names_.clear();
  buffer_elements_.clear();
}

void StructureBuilder::append_residue(std::int32_t type, std::string_view res_name, bool hetero) {
  if (!model_open_ || s_.models.empty()) {
    Model m;
    m.serial = model_;
    m.chain_begin = m.chain_end = static_cast<std::uint32_t>(s_.chains.size());
    s_.models.push_back(m);
    model_open_ = true;
    chain_open_ = false;
  }
  if (!chain_open_ || s_.chains.empty() || s_.chains.back().name != work_.chain) {
    if (!options_.console) {
      const Model& m = s_.models.back();
      for (std::uint32_t c = m.chain_begin; c < s_.chains.size(); ++c)
        if (s_.chains[c].name == work_.chain) repeated_chain_ = true;
    }
    Chain c;
    c.name = work_.chain;
    c.model = model_;
    c.residue_begin = c.residue_end = static_cast<std::uint32_t>(s_.residues.size());
    s_.chains.push_back(std::move(c));
    s_.models.back().chain_end = static_cast<std::uint32_t>(s_.chains.size());
    chain_open_ = true;
  }
  Residue r;
  r.chain = static_cast<std::uint32_t>(s_.chains.size() - 1);
  r.number = work_.number;
  r.icode = work_.icode;
  r.name = Name(res_name);
  r.file_name = buffer_file_res_names_.empty() ? Name(res_name) : Name(buffer_file_res_names_.back());
  r.type = type;
  r.hetero = hetero;
  r.atom_begin = r.atom_end = static_cast<std::uint32_t>(s_.atoms.size());
  s_.residues.push_back(r);
  s_.chains.back().residue_end = static_cast<std::uint32_t>(s_.residues.size());
}

void StructureBuilder::emit_atom(std::size_t i, std::string_view atom_name, std::string_view res_name) {
  const AtomRecord& rec = buffer_[i];
  Atom a;
  a.name = Name(atom_name);
  a.element = buffer_elements_[i];
  a.res_name = Name(res_name);
  a.altloc = rec.altloc;
  a.hetero = rec.hetero;
  a.occupancy = rec.occupancy;
  a.b_factor = rec.b_factor;
  a.serial = rec.serial;
  a.line = rec.line;
  s_.atoms.push_back(a);
  s_.coords.push_back(rec.xyz);
  s_.residues.back().atom_end = static_cast<std::uint32_t>(s_.atoms.size());
}

void StructureBuilder::close_console(bool mid_file) {
  // Named and numbered by the last kept atom.
  const std::int32_t type = dict_.type_of(work_.res_name);
  const std::string number = std::to_string(work_.number);
  if (type < 0) {
    if (mid_file && options_.console_numbered_warning)
      note(DiagnosticKind::kUnknownResidue, 0, work_.res_name + number,
           "Warning: Egnore Unknown Residue [" + work_.res_name + "] " + number);
    else
      note(DiagnosticKind::kUnknownResidue, 0, work_.res_name,
           "Warning: Egnore Unknown Residue " + work_.res_name);
    return;
  }
  append_residue(type, work_.res_name, false);
  const std::vector<std::string>& names = dict_.atoms(type);
  const std::size_t count = buffer_.size();
  for (const std::string& name : names) {
    std::size_t i = 0;
    while (i < count && buffer_atom_names_[i] != name) ++i;
    if (i < count) {
      emit_atom(i, name, buffer_res_names_[i]);
    } else if (name.empty() || name[0] != 'H') {
      note(DiagnosticKind::kMissingAtom, 0, work_.res_name + number,
           "Warning : residue " + work_.res_name + " " + number + " " + name);
    }
  }
}

void StructureBuilder::close_engine() {
  if (buffer_.empty()) return;
  const std::string res_name = first_res_name_;
  const std::int32_t type = dict_.type_of(res_name);
  bool hetero = true;
  for (const AtomRecord& r : buffer_) hetero = hetero && r.hetero;

  // One conformer per atom name: the first present, under the first
  // conformer's residue name.
  std::vector<std::size_t> chosen;
  chosen.reserve(buffer_.size());
  for (std::size_t i = 0; i < buffer_.size(); ++i) {
    if (buffer_res_names_[i] != res_name) continue;
    bool seen = false;
    for (std::size_t j : chosen) seen = seen || buffer_atom_names_[j] == buffer_atom_names_[i];
    if (!seen) chosen.push_back(i);
  }

  if (type < 0) {
    ++unknown_count_;
    if (std::find(unknown_names_.begin(), unknown_names_.end(), res_name) == unknown_names_.end())
      unknown_names_.push_back(res_name);
    if (!options_.keep_unknown) return;
    append_residue(-1, res_name, hetero);
    for (std::size_t i : chosen) emit_atom(i, buffer_atom_names_[i], res_name);
    return;
  }

  const std::vector<std::string>& names = dict_.atoms(type);
  for (std::size_t i : chosen) {
    std::string& atom = buffer_atom_names_[i];
    if (Contains(names, atom)) continue;
    for (const AtomRename& rn : kRenames) {
      if ((rn.res == nullptr || res_name == rn.res || buffer_file_res_names_[i] == rn.res) && atom == rn.from &&
          Contains(names, rn.to)) {
        atom = rn.to;
        break;
      }
    }
  }
  append_residue(type, res_name, hetero);
  std::vector<bool> used(buffer_.size(), false);
  std::string missing;
  for (const std::string& name : names) {
    std::size_t found = buffer_.size();
    for (std::size_t i : chosen) {
      if (!used[i] && buffer_atom_names_[i] == name) {
        found = i;
        break;
      }
    }
    if (found < buffer_.size()) {
      used[found] = true;
      emit_atom(found, name, res_name);
    } else if (!name.empty() && name[0] != 'H') {
      missing += missing.empty() ? " " : ",";
      missing += name;
    }
  }
  // Atoms the dictionary does not list (OXT, other hydrogens) follow.
  for (std::size_t i : chosen)
    if (!used[i]) emit_atom(i, buffer_atom_names_[i], res_name);
  if (!missing.empty()) {
    ++missing_count_;
    if (missing_.size() < 5) missing_.push_back(s_.residue_label(s_.residues.size() - 1) + missing);
  }
}

void StructureBuilder::regroup_chains() {
  // Residues of one chain that the file wrote apart (waters of chain A
  // after chain B) are moved together, keeping first appearance order.
  Structure out;
  out.path = s_.path;
  for (const Model& m : s_.models) {
    Model nm;
    nm.serial = m.serial;
    nm.chain_begin = static_cast<std::uint32_t>(out.chains.size());
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<std::uint32_t>> members;
    for (std::uint32_t c = m.chain_begin; c < m.chain_end; ++c) {
      const std::string& name = s_.chains[c].name;
      auto& list = members[name];
      if (list.empty()) order.push_back(name);
      list.push_back(c);
    }
    for (const std::string& name : order) {
      Chain nc;
      nc.name = name;
      nc.model = m.serial;
      nc.residue_begin = static_cast<std::uint32_t>(out.residues.size());
      for (std::uint32_t c : members[name]) {
        for (std::uint32_t r = s_.chains[c].residue_begin; r < s_.chains[c].residue_end; ++r) {
          Residue nr = s_.residues[r];
          nr.chain = static_cast<std::uint32_t>(out.chains.size());
          const auto ab = static_cast<std::uint32_t>(out.atoms.size());
          out.atoms.insert(out.atoms.end(), s_.atoms.begin() + nr.atom_begin, s_.atoms.begin() + nr.atom_end);
          out.coords.insert(out.coords.end(), s_.coords.begin() + nr.atom_begin, s_.coords.begin() + nr.atom_end);
          nr.atom_begin = ab;
          nr.atom_end = static_cast<std::uint32_t>(out.atoms.size());
          out.residues.push_back(nr);
        }
      }
      nc.residue_end = static_cast<std::uint32_t>(out.residues.size());
      out.chains.push_back(std::move(nc));
    }
    nm.chain_end = static_cast<std::uint32_t>(out.chains.size());
    out.models.push_back(nm);
  }
  s_ = std::move(out);
}

Structure StructureBuilder::finish(Diagnostics& out) {
  if (options_.console) {
    // Closed even when no line was kept: the console reader then reports
    // one unknown residue with an empty name.
    close_residue(false);
  } else {
    if (!buffer_.empty()) close_residue(false);
    if (repeated_chain_) regroup_chains();
    if (unknown_count_ > 0) {
      std::string text = std::to_string(unknown_count_) +
                         (unknown_count_ == 1 ? " residue the dictionary lacks (" : " residues the dictionary lacks (");
      for (std::size_t i = 0; i < unknown_names_.size() && i < 6; ++i) text += (i ? ", " : "") + unknown_names_[i];
      text += unknown_names_.size() > 6 ? ", ...)" : ")";
      note(DiagnosticKind::kUnknownResidues, 0, "", std::move(text));
    }
    if (missing_count_ > 0) {
      std::string text = std::to_string(missing_count_) +
                         (missing_count_ == 1 ? " residue lacks heavy atoms (" : " residues lack heavy atoms (");
      for (std::size_t i = 0; i < missing_.size(); ++i) text += (i ? "; " : "") + missing_[i];
      text += missing_count_ > missing_.size() ? "; ...)" : ")";
      note(DiagnosticKind::kMissingAtoms, 0, "", std::move(text));
    }
  }
  out.insert(out.end(), std::make_move_iterator(diags_.begin()), std::make_move_iterator(diags_.end()));
  diags_.clear();
  return std::move(s_);
}

}  // namespace quorel
