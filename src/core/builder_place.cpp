// Placement of the closed residues' atoms in dictionary order, by the
// rule set's place, on several threads for a large structure: workers
// take runs of residues and the runs are joined in file order.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/builder.h"
#include "core/builder_internal.h"
#include "core/memory.h"
#include "core/parallel.h"

namespace quorel {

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

}  // namespace quorel
