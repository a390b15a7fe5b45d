// What the engine's comparison and the console program's share: the
// residues of one side of a sequence pair, one-letter codes, and the walk
// of an alignment into columns and mutations.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/compare.h"
#include "core/name.h"
#include "core/structure.h"

namespace quorel {

// The residues of one side of a sequence pair, in order.
struct SeqSide {
  std::string chain;
  std::vector<std::size_t> residues;
  std::string sequence;
};

// One-letter codes of the residue names met so far.
class CodeCache {
 public:
  char operator()(const Name& name) {
    return codes_.get(name, [](const Name& n) { return OneLetterCode(n.view()); });
  }

 private:
  NameCache<char> codes_;
};

// The TM-score and GDT figures scores asks for, from the CA pairs of
// the comparison's aligned columns (in tm_score.cpp).
void ScoreAlignedCa(const Structure& target, const Structure& reference, ScoreSet scores, Comparison& out);

// Loops over the residues or residue pairs of a structure this large run
// in parts on several threads: each step reads an atom record somewhere in
// tens of megabytes, and one thread waits on memory more than it computes.
constexpr std::size_t kParallelItems = 20000;
constexpr std::size_t kMostParts = 8;

// Walks one sequence pair's alignment into out's columns and mutations
// (out: a Comparison or a ConsoleComparison).
template <typename Out>
void Walk(const Structure& target, const Structure& reference, const SeqSide& t, const SeqSide& r,
          const std::string& ta, const std::string& ra, std::int32_t chain_pair, Out& out) {
  const auto holds_atoms = [](const Structure& s, std::size_t res) {
    return s.residues[res].atom_count() > 0;
  };
  std::size_t tp = 0, rp = 0;
  // One column a place, copied from one blank and filled in place: a
  // column built aside and copied in whole is read back wider than its
  // fields were written (a stall on each), and a value-initialised one is
  // zeroed by a string instruction first.
  const std::size_t base = out.columns.size();
  out.columns.resize(base + std::min(ta.size(), ra.size()), ResiduePair{});
  for (std::size_t i = 0; i < ta.size() && i < ra.size(); ++i) {
    const char a = ta[i];
    const char b = ra[i];
    ResiduePair& col = out.columns[base + i];
    col.chain_pair = chain_pair;
    if (a != '-') col.target = static_cast<std::int64_t>(t.residues[tp]);
    if (b != '-') col.reference = static_cast<std::int64_t>(r.residues[rp]);
    if (a != '-' && b != '-' && holds_atoms(target, t.residues[tp]) &&
        holds_atoms(reference, r.residues[rp])) {
      col.aligned = true;
      col.mutated = a != b;
      ++out.aligned;
      if (!col.mutated) ++out.identical;
    }
    if (col.mutated) {
      Mutation m;
      const Residue& rr = reference.residues[static_cast<std::size_t>(col.reference)];
      m.notation = MutationNotation(reference.chains[rr.chain].name, b, rr.number, rr.icode, a);
      m.target = col.target;
      m.reference = col.reference;
      m.column = base + i;
      out.mutations.push_back(std::move(m));
    }
    if (a != '-') ++tp;
    if (b != '-') ++rp;
  }
}

}  // namespace quorel
