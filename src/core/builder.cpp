#include "core/builder.h"

#include "core/memory.h"
#include "core/parallel.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorel {

namespace {

// Below this many records one thread places everything; above, each
// worker takes at least half as many, and the atom arrays are made ahead
// on a thread of their own.
constexpr std::size_t kParallelRecords = 20000;

// The renames as names, made once.
struct Rename {
  Name res;  // empty: every residue
  Name from, to;
  std::string_view to_text;
};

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

// PDB naming to dictionary naming (Rename).
constexpr AtomRename kRenames[] = {
    {nullptr, "H", "HN"},     {"SER", "HG", "HG1"},     {"CYS", "HG", "HG1"},
    {"ILE", "CD1", "CD"},     {"ILE", "HD11", "HD1"},   {"ILE", "HD12", "HD2"},
    {"ILE", "HD13", "HD3"},   {"MET", "SE", "SD"},
};

const std::vector<Rename>& Renames() {
  static const std::vector<Rename> renames = [] {
    std::vector<Rename> out;
    for (const AtomRename& r : kRenames) out.push_back({r.res ? Name(r.res) : Name(), Name(r.from), Name(r.to), r.to});
    return out;
  }();
  return renames;
}

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

const StructureBuilder::Rules StructureBuilder::kConsoleRules = {
    true, false, false, &StructureBuilder::close_console, &StructureBuilder::place_console,
    &StructureBuilder::end_console,
};

const StructureBuilder::Rules StructureBuilder::kEngineRules = {
    false, true, true, &StructureBuilder::close_engine, &StructureBuilder::place_engine,
    &StructureBuilder::end_engine,
};

StructureBuilder::StructureBuilder(const Dictionary& dictionary, const BuildOptions& options, std::string path)
    : dict_(dictionary), options_(options), rules_(options.console ? kConsoleRules : kEngineRules) {
  s_.path = std::move(path);
}

Diagnostic StructureBuilder::make_note(DiagnosticKind kind, std::string residue, std::string text) const {
  Diagnostic d;
  d.kind = kind;
  d.side = options_.side;
  d.file = s_.path;
  d.residue = std::move(residue);
  d.text = std::move(text);
  return d;
}

void StructureBuilder::reserve(std::size_t records) {
  reserve_ = records;
  pending_.reserve(records / 4 + 16);
  s_.residues.reserve(records / 4 + 16);
  if (records >= kParallelRecords && !sizing_.joinable()) start_sizing(records, records);
}

void StructureBuilder::expect_text(std::size_t bytes) {
  // Records are lines of at least 54 characters and an end: room for that
  // many is address space only; as many as 81-byte lines give are made.
  constexpr std::size_t kEarlyBytes = std::size_t{16} << 20;
  const std::size_t most = bytes / 55 + 16, likely = bytes / 81;
  if (bytes > kEarlyBytes || likely < kParallelRecords || sizing_.joinable()) return;
  start_sizing(most, likely);
}

void StructureBuilder::start_sizing(std::size_t room, std::size_t made) {
  try {
    sizing_ = std::thread([this, room, made] { make_atom_arrays(room, made); });
  } catch (const std::system_error&) {
    // No thread to be had: the atoms are placed without arrays made ahead.
  }
}

void StructureBuilder::make_atom_arrays(std::size_t room, std::size_t made) {
  // Out of memory here is not the end: the atoms are then placed without
  // arrays made ahead, and a shortage there is reported as usual.
  try {
    ReserveLarge(s_.atoms, room);
    ReserveLarge(s_.coords, room);
    s_.atoms.resize(made);
    s_.coords.resize(made);
  } catch (const std::bad_alloc&) {
    std::vector<Atom>().swap(s_.atoms);
    std::vector<Vec3>().swap(s_.coords);
  }
}

StructureBuilder::~StructureBuilder() {
  if (sizing_.joinable()) sizing_.join();
}

Name StructureBuilder::ResidueKey(const Name& name, const BuildOptions& options) {
  // Every name that changes starts with C, H or M.
  if (options.console || name.empty() || (name[0] != 'C' && name[0] != 'H' && name[0] != 'M')) return name;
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

bool StructureBuilder::starts_new_residue(const BuildRecord& r, std::uint32_t chain) const {
  if (boundary_) return true;
  if (r.number != work_number_ || r.icode != work_icode_ || chain != work_chain_) return true;
  if (rules_.identity_of_last_record) return false;
  // Another residue name under one number is a second conformer only when
  // the record says so by an alternate location; otherwise it is another
  // residue that the file failed to number apart.
  return r.res != work_res_ && r.altloc == ' ';
}

std::uint32_t StructureBuilder::chain_id(std::string_view name) {
  if (chain_names_[work_chain_] == name) return work_chain_;
  const auto [it, added] = chain_ids_.emplace(std::string(name), static_cast<std::uint32_t>(chain_names_.size()));
  if (added) chain_names_.push_back(it->first);
  return it->second;
}

void StructureBuilder::add(const AtomRecord& record) {
  if (own_ == kNoChunk || own_ + 1 != chunks_.size()) {
    own_ = chunks_.size();
    chunks_.emplace_back();
    ReserveLarge(chunks_.back().records, reserve_);
  }
  std::vector<BuildRecord>& records = chunks_[own_].records;
  BuildRecord& b = records.emplace_back();
  b.atom = Name(record.atom_name);
  b.file_res = Name(record.res_name);
  b.res = ResidueKey(b.file_res, options_);
  b.element = Name(record.element);
  b.xyz = record.xyz;
  b.occupancy = record.occupancy;
  b.b_factor = record.b_factor;
  b.serial = record.serial;
  b.number = record.number;
  b.line = record.line;
  b.altloc = record.altloc;
  b.icode = record.icode;
  b.hetero = record.hetero;
  take(static_cast<std::uint32_t>(own_), static_cast<std::uint32_t>(records.size() - 1), chain_id(record.chain));
}

void StructureBuilder::add_chunk(RecordChunk&& chunk) {
  std::vector<std::uint32_t> chains;
  chains.reserve(chunk.chains.size());
  for (const std::string& name : chunk.chains) chains.push_back(chain_id(name));
  const auto c = static_cast<std::uint32_t>(chunks_.size());
  chunks_.push_back({std::move(chunk.records), chunk.line_offset});
  const std::size_t n = chunks_[c].records.size();
  for (std::size_t i = 0; i < n; ++i) {
    const BuildRecord& r = chunks_[c].records[i];
    switch (r.kind) {
      case BuildRecord::kTer:
        chain_break();
        break;
      case BuildRecord::kModel:
        start_model(r.serial);
        break;
      case BuildRecord::kEndmdl:
        end_model();
        break;
      case BuildRecord::kAtom:
        take(c, static_cast<std::uint32_t>(i), chains[r.chain]);
        break;
    }
  }
}

// Adds record index of chunk to the residue being collected, or closes
// that residue and starts the next with it.
void StructureBuilder::take(std::uint32_t chunk, std::uint32_t index, std::uint32_t chain) {
  // Closing may add a chunk: the record is read before.
  const BuildRecord& r = chunks_[chunk].records[index];
  const Name res = r.res;
  const std::int32_t number = r.number;
  const char icode = r.icode;
  if (kept_ > 0 && starts_new_residue(r, chain)) close_residue(true);
  const bool first = collected_ == 0;
  boundary_ = false;
  if (rules_.identity_of_last_record || first) {
    work_res_ = res;
    work_chain_ = chain;
    work_number_ = number;
    work_icode_ = icode;
  }
  if (first) {
    first_chunk_ = chunk;
    first_index_ = index;
  }
  last_chunk_ = chunk;
  last_end_ = index + 1;
  ++collected_;
  ++kept_;
}

void StructureBuilder::chain_break() {
  boundary_ = true;
  if (!rules_.breaks_close) return;
  if (collected_ > 0) close_residue(true);
  chain_open_ = false;
}

void StructureBuilder::start_model(std::int32_t serial) {
  boundary_ = true;
  if (!rules_.breaks_close) return;  // all models form one structure
  if (collected_ > 0) close_residue(true);
  model_ = serial;
  model_open_ = false;
  chain_open_ = false;
}

void StructureBuilder::end_model() {
  boundary_ = true;
  if (!rules_.breaks_close) return;
  if (collected_ > 0) close_residue(true);
  chain_open_ = false;
}

std::int32_t StructureBuilder::type_of(const Name& res_name) {
  return types_.get(res_name, [this](const Name& name) { return dict_.type_of(name.view()); });
}

const std::vector<Name>& StructureBuilder::dictionary_keys(std::int32_t type) {
  const auto t = static_cast<std::size_t>(type);
  if (keys_.size() <= t) keys_.resize(t + 1);
  if (keys_[t].empty()) {
    for (const std::string& name : dict_.atoms(type)) {
      // A name longer than a record's name can be matches no record: it
      // gets a key of control bytes that no record's name of that length
      // holds.
      keys_[t].push_back(name.size() <= Name::kCapacity ? Name(name) : Name("\x01\x01\x01\x01\x01\x01\x01"));
    }
  }
  return keys_[t];
}

std::uint32_t StructureBuilder::append_residue(std::int32_t type, const Name& res_name, bool hetero,
                                              const Name& file_name) {
  if (!model_open_ || s_.models.empty()) {
    Model m;
    m.serial = model_;
    m.chain_begin = m.chain_end = static_cast<std::uint32_t>(s_.chains.size());
    s_.models.push_back(m);
    model_open_ = true;
    chain_open_ = false;
  }
  const std::string& chain = chain_names_[work_chain_];
  if (!chain_open_ || s_.chains.empty() || s_.chains.back().name != chain) {
    if (rules_.regroups_chains) {
      const Model& m = s_.models.back();
      for (std::uint32_t c = m.chain_begin; c < s_.chains.size(); ++c)
        if (s_.chains[c].name == chain) repeated_chain_ = true;
    }
    Chain c;
    c.name = chain;
    c.model = model_;
    c.residue_begin = c.residue_end = static_cast<std::uint32_t>(s_.residues.size());
    s_.chains.push_back(std::move(c));
    s_.models.back().chain_end = static_cast<std::uint32_t>(s_.chains.size());
    chain_open_ = true;
  }
  Residue r;
  r.chain = static_cast<std::uint32_t>(s_.chains.size() - 1);
  r.number = work_number_;
  r.icode = work_icode_;
  r.name = res_name;
  r.file_name = file_name;
  r.type = type;
  r.hetero = hetero;
  s_.residues.push_back(r);
  s_.chains.back().residue_end = static_cast<std::uint32_t>(s_.residues.size());
  return static_cast<std::uint32_t>(s_.residues.size() - 1);
}

// Closing gathers a residue's records and lets the rule set decide what
// it is and where it goes; putting its atoms in dictionary order waits
// for finish(), where residues are placed on several threads.
void StructureBuilder::close_residue(bool mid_file) {
  Pending p;
  if (collected_ > 0 && first_chunk_ == last_chunk_) {
    p.chunk = first_chunk_;
    p.begin = first_index_;
    p.end = last_end_;
  } else if (collected_ > 0) {
    // A residue that runs across the edge of a chunk gets a chunk of its
    // own, its lines counted from the start of the file.
    Stored joined;
    for (std::uint32_t k = first_chunk_; k <= last_chunk_; ++k) {
      const Stored& from = chunks_[k];
      if (from.joined) continue;
      const std::size_t b = k == first_chunk_ ? first_index_ : 0;
      const std::size_t e = k == last_chunk_ ? last_end_ : from.records.size();
      for (std::size_t i = b; i < e; ++i) {
        if (from.records[i].kind != BuildRecord::kAtom) continue;
        joined.records.push_back(from.records[i]);
        joined.records.back().line += from.line_offset;
      }
    }
    p.chunk = static_cast<std::uint32_t>(chunks_.size());
    p.end = static_cast<std::uint32_t>(joined.records.size());
    joined.joined = true;
    chunks_.push_back(std::move(joined));
  }
  collected_ = 0;
  const BuildRecord* recs = p.end > p.begin ? chunks_[p.chunk].records.data() : nullptr;
  (this->*rules_.close)(p, recs, mid_file);
}

void StructureBuilder::close_console(Pending& p, const BuildRecord* records, bool mid_file) {
  const Name file_name = p.end > p.begin ? records[p.end - 1].file_res : work_res_;
  p.type = type_of(work_res_);
  if (p.type < 0) {
    const std::string name = work_res_.str();
    if (mid_file && options_.console_numbered_warning) {
      const std::string number = std::to_string(work_number_);
      p.diagnostics.push_back(make_note(DiagnosticKind::kUnknownResidue, name + number,
                                        "Warning: Egnore Unknown Residue [" + name + "] " + number));
    } else {
      p.diagnostics.push_back(
          make_note(DiagnosticKind::kUnknownResidue, name, "Warning: Egnore Unknown Residue " + name));
    }
  } else {
    dictionary_keys(p.type);
    p.residue = append_residue(p.type, work_res_, false, file_name);
  }
  pending_.push_back(std::move(p));
}

void StructureBuilder::place_console(Pending& p, Placed& out) const {
  const Residue& residue = s_.residues[p.residue];
  const BuildRecord* all = p.end > p.begin ? chunks_[p.chunk].records.data() : nullptr;
  const std::int64_t line_offset = p.end > p.begin ? chunks_[p.chunk].line_offset : 0;
  // Each dictionary name takes the first buffered atom of that name.
  const std::vector<Name>& keys = keys_[static_cast<std::size_t>(p.type)];
  for (std::size_t j = 0; j < keys.size(); ++j) {
    std::uint32_t i = p.begin;
    while (i < p.end && all[i].atom != keys[j]) ++i;
    if (i < p.end) {
      out.emit(all[i], keys[j], all[i].res, line_offset + all[i].line);
    } else {
      const std::string& name = dict_.atoms(p.type)[j];
      if (name.empty() || name[0] != 'H') {
        const std::string res = residue.name.str();
        const std::string number = std::to_string(residue.number);
        p.diagnostics.push_back(make_note(DiagnosticKind::kMissingAtom, res + number,
                                          "Warning : residue " + res + " " + number + " " + name));
      }
    }
  }
}

void StructureBuilder::end_console() {
  // Closed even when no line was kept: the console reader then reports
  // one unknown residue with an empty name.
  close_residue(false);
  place_all();
}

void StructureBuilder::close_engine(Pending& p, const BuildRecord* records, bool /*mid_file*/) {
  if (p.end == p.begin) return;
  const Name file_name = records[p.end - 1].file_res;
  p.type = type_of(work_res_);
  bool hetero = true;
  for (std::uint32_t i = p.begin; i < p.end; ++i) hetero = hetero && records[i].hetero;
  if (p.type < 0) {
    ++unknown_count_;
    const std::string name = work_res_.str();
    if (unknown_names_.size() < 64 && std::find(unknown_names_.begin(), unknown_names_.end(), name) == unknown_names_.end())
      unknown_names_.push_back(name);
    if (options_.keep_unknown) p.residue = append_residue(-1, work_res_, hetero, file_name);
  } else {
    dictionary_keys(p.type);
    p.residue = append_residue(p.type, work_res_, hetero, file_name);
  }
  pending_.push_back(std::move(p));
}

void StructureBuilder::place_engine(Pending& p, Placed& out) const {
  const Residue& residue = s_.residues[p.residue];
  const BuildRecord* all = chunks_[p.chunk].records.data();
  const std::int64_t line_offset = chunks_[p.chunk].line_offset;
  // One conformer per atom name: the first present, under the first
  // conformer's residue name.
  const Name res_name = residue.name;
  const auto emit = [&](const BuildRecord& b, const Name& atom_name) {
    out.emit(b, atom_name, res_name, line_offset + b.line);
  };
  std::vector<std::uint32_t>& chosen = out.chosen;
  std::vector<Name>& names = out.names;  // their names as they enter the dictionary
  chosen.clear();
  names.clear();
  for (std::uint32_t i = p.begin; i < p.end; ++i) {
    if (all[i].res != res_name) continue;
    if (std::find(names.begin(), names.end(), all[i].atom) != names.end()) continue;
    chosen.push_back(i);
    names.push_back(all[i].atom);
  }
  if (p.type < 0) {
    for (std::size_t c = 0; c < chosen.size(); ++c) emit(all[chosen[c]], names[c]);
    return;
  }
  const std::vector<std::string>& dict_names = dict_.atoms(p.type);
  const std::vector<Name>& keys = keys_[static_cast<std::size_t>(p.type)];
  std::vector<char>& used = out.used;
  std::vector<std::uint32_t>& match = out.match;
  // Each dictionary name takes the first unused record of that name. While
  // the chosen names are distinct, that is each record's first dictionary
  // name: found record by record, a short search for the heavy atoms the
  // dictionary lists first, however many hydrogens a file lacks.
  const auto match_keys = [&](bool by_name) {
    used.assign(chosen.size(), 0);
    match.assign(keys.size(), kNoResidue);
    if (!by_name) {
      for (std::size_t c = 0; c < chosen.size(); ++c) {
        for (std::size_t j = 0; j < keys.size(); ++j) {
          if (match[j] == kNoResidue && names[c] == keys[j]) {
            match[j] = static_cast<std::uint32_t>(c);
            used[c] = 1;
            break;
          }
        }
      }
      return;
    }
    for (std::size_t j = 0; j < keys.size(); ++j) {
      for (std::size_t c = 0; c < chosen.size(); ++c) {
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
  for (std::size_t c = 0; c < chosen.size(); ++c) {
    if (used[c] != 0) continue;
    for (const Rename& rn : Renames()) {
      if ((rn.res.empty() || res_name == rn.res || all[chosen[c]].file_res == rn.res) && names[c] == rn.from &&
          Contains(dict_names, rn.to_text)) {
        names[c] = rn.to;
        renamed = true;
        break;
      }
    }
  }
  // A new name may repeat one already there: then each dictionary name
  // takes the first unused record in file order.
  if (renamed) match_keys(true);
  for (std::size_t j = 0; j < keys.size(); ++j) {
    if (match[j] != kNoResidue) {
      emit(all[chosen[match[j]]], keys[j]);
    } else if (!dict_names[j].empty() && dict_names[j][0] != 'H') {
      p.missing += p.missing.empty() ? " " : ",";
      p.missing += dict_names[j];
    }
  }
  // Atoms the dictionary does not list (OXT, other hydrogens) follow.
  for (std::size_t c = 0; c < chosen.size(); ++c)
    if (used[c] == 0) emit(all[chosen[c]], names[c]);
}

void StructureBuilder::end_engine() {
  if (collected_ > 0) close_residue(false);
  place_all();
  if (repeated_chain_) regroup_chains();
  summarize();
}

void StructureBuilder::place_all() {
  std::size_t records = 0;
  for (const Pending& p : pending_) records += p.end - p.begin;
  const std::size_t workers = PartsFor(records, kParallelRecords, 16, options_.threads);
  std::vector<Placed> placed(workers);
  std::vector<std::size_t> from(workers + 1, pending_.size());
  // Workers take runs of residues of about equal numbers of records.
  from[0] = 0;
  for (std::size_t w = 1, p = 0, seen = 0; w < workers; ++w) {
    const std::size_t goal = records * w / workers;
    for (; p < pending_.size() && seen < goal; ++p) seen += pending_[p].end - pending_[p].begin;
    from[w] = p;
  }
  // Sized ahead for every record: each worker places its residues from
  // the place of their first record on (a residue has at most as many
  // atoms as records), and the runs are closed up afterwards.
  if (sizing_.joinable()) sizing_.join();
  // Made from the text's size: the rest, where there are more records.
  if (s_.atoms.size() < records && s_.atoms.capacity() >= records && workers > 1) {
    s_.atoms.resize(records);
    s_.coords.resize(records);
  }
  const bool shared = s_.atoms.size() >= records && workers > 1;
  if (!shared) {
    s_.atoms.clear();
    s_.coords.clear();
  }
  for (std::size_t w = 0, at = 0; w < workers && shared; ++w) {
    placed[w].atom_out = s_.atoms.data();
    placed[w].coord_out = s_.coords.data();
    placed[w].at = at;
    for (std::size_t p = from[w]; p < from[w + 1]; ++p) at += pending_[p].end - pending_[p].begin;
  }
  const auto run = [&](std::size_t w) {
    Placed& out = placed[w];
    if (!shared) {
      out.atoms.reserve(records / workers + 16);
      out.coords.reserve(records / workers + 16);
    }
    for (std::size_t p = from[w]; p < from[w + 1]; ++p) {
      Pending& pend = pending_[p];
      if (pend.residue == kNoResidue) continue;
      const std::size_t before = out.size();
      (this->*rules_.place)(pend, out);
      out.counts.push_back(static_cast<std::uint32_t>(out.size() - before));
    }
  };
  RunParts(workers, run);
  std::vector<Stored>().swap(chunks_);
  own_ = kNoChunk;

  std::size_t total = 0;
  for (const Placed& out : placed) total += out.size();
  if (shared) {
    // Close up the runs in order (each moves left, over nothing still to
    // move), then count off the residues' spans.
    std::size_t end = 0;
    for (std::size_t w = 0; w < workers; ++w) {
      const Placed& out = placed[w];
      if (out.at != end) {
        std::copy(s_.atoms.begin() + static_cast<std::ptrdiff_t>(out.at),
                  s_.atoms.begin() + static_cast<std::ptrdiff_t>(out.at + out.placed),
                  s_.atoms.begin() + static_cast<std::ptrdiff_t>(end));
        std::copy(s_.coords.begin() + static_cast<std::ptrdiff_t>(out.at),
                  s_.coords.begin() + static_cast<std::ptrdiff_t>(out.at + out.placed),
                  s_.coords.begin() + static_cast<std::ptrdiff_t>(end));
      }
      end += out.placed;
    }
    s_.atoms.resize(total);
    s_.coords.resize(total);
  }
  // Each worker's atoms are its residues' atoms in order: taken whole (the
  // first worker's without a copy), the residues' spans counted off.
  for (std::size_t w = 0, shared_base = 0; w < workers; ++w) {
    Placed& out = placed[w];
    const auto base = static_cast<std::uint32_t>(shared ? shared_base : s_.atoms.size());
    shared_base += out.size();
    if (shared) {
      // In place already.
    } else if (w == 0) {
      s_.atoms.swap(out.atoms);
      s_.coords.swap(out.coords);
      if (workers > 1) {
        ReserveLarge(s_.atoms, total);
        ReserveLarge(s_.coords, total);
      }
    } else {
      s_.atoms.insert(s_.atoms.end(), out.atoms.begin(), out.atoms.end());
      s_.coords.insert(s_.coords.end(), out.coords.begin(), out.coords.end());
    }
    std::size_t k = 0;
    std::uint32_t at = base;
    for (std::size_t p = from[w]; p < from[w + 1]; ++p) {
      Pending& pend = pending_[p];
      if (pend.residue != kNoResidue) {
        Residue& r = s_.residues[pend.residue];
        r.atom_begin = at;
        at += out.counts[k++];
        r.atom_end = at;
        if (!pend.missing.empty()) {
          ++missing_count_;
          if (missing_.size() < 5) missing_.push_back(s_.residue_label(pend.residue) + pend.missing);
        }
      }
      for (Diagnostic& d : pend.diagnostics) diags_.push_back(std::move(d));
    }
    std::vector<Atom>().swap(out.atoms);
    std::vector<Vec3>().swap(out.coords);
  }
  std::vector<Pending>().swap(pending_);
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

void StructureBuilder::summarize() {
  if (unknown_count_ > 0) {
    std::string text = std::to_string(unknown_count_) +
                       (unknown_count_ == 1 ? " residue the dictionary lacks (" : " residues the dictionary lacks (");
    for (std::size_t i = 0; i < unknown_names_.size() && i < 6; ++i) text += (i ? ", " : "") + unknown_names_[i];
    text += unknown_names_.size() > 6 ? ", ...)" : ")";
    diags_.push_back(make_note(DiagnosticKind::kUnknownResidues, "", std::move(text)));
  }
  if (missing_count_ > 0) {
    std::string text = std::to_string(missing_count_) +
                       (missing_count_ == 1 ? " residue lacks heavy atoms (" : " residues lack heavy atoms (");
    for (std::size_t i = 0; i < missing_.size(); ++i) text += (i ? "; " : "") + missing_[i];
    text += missing_count_ > missing_.size() ? "; ...)" : ")";
    diags_.push_back(make_note(DiagnosticKind::kMissingAtoms, "", std::move(text)));
  }
}

Structure StructureBuilder::finish(Diagnostics& out) {
  (this->*rules_.end)();
  out.insert(out.end(), std::make_move_iterator(diags_.begin()), std::make_move_iterator(diags_.end()));
  diags_.clear();
  return std::move(s_);
}

}  // namespace quorel
