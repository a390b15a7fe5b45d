// Grouping of records into residues, chains and models, common to both
// rule sets; where they differ, the rule set decides.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/builder.h"
#include "core/memory.h"

namespace quorel {

// Inline, as take() below: both run for every record.
inline bool StructureBuilder::starts_new_residue(const BuildRecord& r, std::uint32_t chain) const {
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
  const auto [it, added] =
      chain_ids_.emplace(std::string(name), static_cast<std::uint32_t>(chain_names_.size()));
  if (added) chain_names_.push_back(it->first);
  return it->second;
}

// Adds record index of chunk to the residue being collected, or closes
// that residue and starts the next with it.
inline void StructureBuilder::take(std::uint32_t chunk, std::uint32_t index, std::uint32_t chain) {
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
  b.res = rules_.names_as_written ? b.file_res : ResidueKey(b.file_res, options_);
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
  take(static_cast<std::uint32_t>(own_), static_cast<std::uint32_t>(records.size() - 1),
       chain_id(record.chain));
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

std::int32_t StructureBuilder::type_of(const Name& res_name) { return dict_.type_of_name(res_name); }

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
  // Filled where it stands (a residue made on the stack and copied whole
  // is loaded before its fields' stores retire).
  Residue& r = s_.residues.emplace_back();
  r.chain = static_cast<std::uint32_t>(s_.chains.size() - 1);
  r.number = work_number_;
  r.icode = work_icode_;
  r.name = res_name;
  r.file_name = file_name;
  r.type = type;
  r.hetero = hetero;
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

}  // namespace quorel
