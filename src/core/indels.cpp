#include "core/indels.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "align/nw.h"
#include "core/builder.h"
#include "core/torsion.h"
#include "residue/modified.h"

namespace quorel {

char DeclaredCode(std::string_view name) {
  // As the reader takes it: aliases (MSE as MET), then a modified
  // residue's parent.
  const Name key = StructureBuilder::ResidueKey(Name(name), BuildOptions{});
  char c = OneLetterCode(key.view());
  if (c == '?') {
    const std::string_view parent = ParentOfModified(name);
    if (!parent.empty()) c = OneLetterCode(parent);
  }
  return c == '?' ? 'X' : c;
}

namespace {

// One side of one chain pair: its residues in column order and their codes.
struct PairSide {
  const Structure* s = nullptr;
  Side side = Side::kTarget;
  std::string chain;
  std::vector<std::size_t> residues;
  const std::string* codes = nullptr;  // the chain pair's sequence of this side
  // The declared residues without coordinates, by place; has_source: the
  // file says what it lacks for this chain, so a gap it does not fill is
  // a real one and a chain break explains nothing.
  std::vector<UnmodelledPlace> unmodelled;
  bool has_source = false;
  // unmodelled_upto[k + 1]: unmodelled residues whose place is at or before
  // modelled residue k (before <= k).
  std::vector<std::size_t> unmodelled_upto;

  // Unmodelled residues placed after modelled residue `after` and up to
  // modelled residue `upto` (-1: the chain's start; size(): its end).
  bool fills(std::int64_t after, std::int64_t upto) const {
    const auto at = [&](std::int64_t k) { return unmodelled_upto[static_cast<std::size_t>(k + 1)]; };
    return at(upto) > at(after);
  }
};

bool KeyLess(std::int32_t n1, char i1, std::int32_t n2, char i2) {
  return n1 != n2 ? n1 < n2 : static_cast<unsigned char>(i1) < static_cast<unsigned char>(i2);
}

// Numbers of declared residues, counted on from the modelled residue
// before them (back from the one after them at the chain's start).
void NumberDeclared(const PairSide& ps, std::vector<UnmodelledPlace>& list) {
  for (std::size_t a = 0; a < list.size();) {
    std::size_t z = a;
    while (z < list.size() && list[z].before == list[a].before) ++z;
    const std::size_t k = list[a].before;
    const auto m = static_cast<std::int32_t>(z - a);
    const Residue* left = k > 0 ? &ps.s->residues[ps.residues[k - 1]] : nullptr;
    const Residue* right = k < ps.residues.size() ? &ps.s->residues[ps.residues[k]] : nullptr;
    std::int32_t first = 1;
    if (left != nullptr)
      first = left->number + 1;
    else if (right != nullptr)
      first = right->number - m;
    for (std::size_t i = a; i < z; ++i) list[i].number = first + static_cast<std::int32_t>(i - a);
    a = z;
  }
}

// Places what the file declares for the side's chain among its modelled
// residues.
void PlaceUnmodelled(PairSide& ps, std::int32_t chain_pair) {
  const Structure& s = *ps.s;
  const std::int32_t model = ps.residues.empty() ? 0 : s.chains[s.residues[ps.residues.front()].chain].model;
  const auto make = [&](const Name& name) {
    UnmodelledPlace u;
    u.side = ps.side;
    u.chain_pair = chain_pair;
    u.chain = ps.chain;
    u.name = name;
    u.code = DeclaredCode(name.view());
    return u;
  };
  if (s.lists_unmodelled) {
    ps.has_source = true;
    std::vector<const UnmodelledResidue*> listed;
    for (const UnmodelledResidue& u : s.unmodelled)
      if (u.chain == ps.chain && (u.model == 0 || u.model == model)) listed.push_back(&u);
    std::stable_sort(listed.begin(), listed.end(),
                     [](const UnmodelledResidue* a, const UnmodelledResidue* b) {
                       return KeyLess(a->number, a->icode, b->number, b->icode);
                     });
    // Both in number order: one merge. A number the chain models is not
    // missing from it.
    std::size_t k = 0;
    for (const UnmodelledResidue* u : listed) {
      while (k < ps.residues.size() && KeyLess(s.residues[ps.residues[k]].number,
                                               s.residues[ps.residues[k]].icode, u->number, u->icode))
        ++k;
      if (k < ps.residues.size() && s.residues[ps.residues[k]].number == u->number &&
          s.residues[ps.residues[k]].icode == u->icode)
        continue;
      UnmodelledPlace p = make(u->name);
      p.number = u->number;
      p.icode = u->icode;
      p.before = k;
      ps.unmodelled.push_back(std::move(p));
    }
  } else {
    const auto d = std::find_if(s.declared.begin(), s.declared.end(),
                                [&](const DeclaredSequence& x) { return x.chain == ps.chain; });
    if (d != s.declared.end() && !d->residues.empty() && !ps.residues.empty()) {
      ps.has_source = true;
      std::string declared;
      declared.reserve(d->residues.size());
      for (const Name& n : d->residues) declared += DeclaredCode(n.view());
      // The chain's residues as the declaration lists them: those of the
      // sequence, and those the dictionary lacks that a polymer holds (an
      // ATOM record, or a name with a code: MSE under --no-aliases), so
      // that these are not taken for unmodelled ones; waters are not.
      std::string modelled;
      std::vector<char> in_sequence;
      const Chain& ch = s.chains[s.residues[ps.residues.front()].chain];
      std::size_t known = 0;
      for (std::uint32_t r = ch.residue_begin; r < ch.residue_end; ++r) {
        const Residue& res = s.residues[r];
        if (known < ps.residues.size() && ps.residues[known] == r) {
          modelled += (*ps.codes)[known++];
          in_sequence.push_back(1);
        } else if (!res.known() && (!res.hetero || DeclaredCode(res.file_name.view()) != 'X')) {
          modelled += DeclaredCode(res.file_name.view());
          in_sequence.push_back(0);
        }
      }
      std::string modelled_aligned, declared_aligned;
      nw(modelled, declared, modelled_aligned, declared_aligned, false);
      std::size_t m = 0, k = 0, j = 0;
      for (std::size_t i = 0; i < modelled_aligned.size() && i < declared_aligned.size(); ++i) {
        if (modelled_aligned[i] == '-' && declared_aligned[i] != '-') {
          UnmodelledPlace p = make(d->residues[j]);
          p.before = k;
          ps.unmodelled.push_back(std::move(p));
        }
        if (modelled_aligned[i] != '-') k += in_sequence[m++];
        if (declared_aligned[i] != '-') ++j;
      }
      NumberDeclared(ps, ps.unmodelled);
    }
  }
  ps.unmodelled_upto.assign(ps.residues.size() + 2, 0);
  for (const UnmodelledPlace& u : ps.unmodelled) ++ps.unmodelled_upto[u.before + 1];
  for (std::size_t k = 1; k < ps.unmodelled_upto.size(); ++k)
    ps.unmodelled_upto[k] += ps.unmodelled_upto[k - 1];
}

// The side's chain breaks between its modelled residues `from` and `to`.
void FindBreaks(const PairSide& ps, std::int32_t chain_pair, std::size_t from, std::size_t to,
                std::vector<ChainBreak>& out) {
  const Structure& s = *ps.s;
  for (std::size_t k = from; k < to; ++k) {
    const std::int64_t c = s.find_atom(ps.residues[k], "C");
    const std::int64_t n = s.find_atom(ps.residues[k + 1], "N");
    if (c < 0 || n < 0) continue;  // without the atoms there is no telling
    const double d = distance(s.coords[static_cast<std::size_t>(c)], s.coords[static_cast<std::size_t>(n)]);
    if (d <= kPeptideBreak) continue;
    ChainBreak b;
    b.side = ps.side;
    b.chain_pair = chain_pair;
    b.before = static_cast<std::int64_t>(ps.residues[k]);
    b.after = static_cast<std::int64_t>(ps.residues[k + 1]);
    b.distance = d;
    out.push_back(b);
  }
}

// "Q31" of the side's modelled residue k.
std::string CodeNumber(const PairSide& ps, std::size_t k) {
  const Residue& r = ps.s->residues[ps.residues[k]];
  return std::string(1, (*ps.codes)[k]) + ResidueNumberText(r.number, r.icode);
}

// "Q31" or "Q31_D32": reference residues first..last.
std::string Span(const PairSide& ps, std::size_t first, std::size_t last) {
  return first == last ? CodeNumber(ps, first) : CodeNumber(ps, first) + "_" + CodeNumber(ps, last);
}

// Pairs between gaps in runs shorter than this are the alignment's chance
// matches inside a missing stretch (identity scoring pairs any equal
// letters it can): they do not divide the gap around them.
constexpr std::size_t kSolidRun = 3;

struct PairGaps {
  const Comparison& c;
  std::size_t begin, end;  // the chain pair's columns
  std::int32_t chain_pair;
  PairSide t, r;
  // Per column: the side's index of its residue, or of the next one at a gap.
  std::vector<std::size_t> tpos, rpos;
  std::vector<char> island;  // per column: a pair of a short run between gaps

  bool pair(std::size_t col) const { return c.columns[col].target >= 0 && c.columns[col].reference >= 0; }
  bool solid(std::size_t col) const { return pair(col) && !island[col - begin]; }
  bool identical(std::size_t col) const {
    const ResiduePair& p = c.columns[col];
    return p.aligned && !p.mutated && p.status == ColumnStatus::kPaired && !island[col - begin];
  }
};

void FindIslands(PairGaps& g) {
  g.island.assign(g.end - g.begin, 0);
  for (std::size_t k = g.begin; k < g.end;) {
    if (!g.pair(k)) {
      ++k;
      continue;
    }
    std::size_t z = k;
    while (z < g.end && g.pair(z)) ++z;
    // At a chain end, only a lone pair beyond the gap.
    const bool inside = k > g.begin && z < g.end;
    if (inside ? z - k < kSolidRun : z - k == 1 && (k > g.begin || z < g.end))
      for (std::size_t i = k; i < z; ++i) g.island[i - g.begin] = 1;
    k = z;
  }
}

void ClassifyRegions(PairGaps& g, std::vector<ResiduePair>& columns, std::vector<ChainBreak>& breaks) {
  std::size_t col = g.begin;
  bool left_anchor = false;
  while (col <= g.end) {
    std::size_t lo = col;
    while (col < g.end && !g.solid(col)) ++col;
    const std::size_t hi = col;  // [lo, hi) between solid pairs; col is the next one, or end
    const bool right_anchor = hi < g.end;
    if (hi > lo) {
      const auto ti = [&](std::size_t at) { return static_cast<std::int64_t>(g.tpos[at - g.begin]); };
      const auto ri = [&](std::size_t at) { return static_cast<std::int64_t>(g.rpos[at - g.begin]); };
      // The sides' modelled residues around the region: after (-1 at the
      // start) and upto (the side's size at the end).
      const std::int64_t t_after = left_anchor ? ti(lo - 1) : -1;
      const std::int64_t r_after = left_anchor ? ri(lo - 1) : -1;
      const std::int64_t t_upto = right_anchor ? ti(hi) : static_cast<std::int64_t>(g.t.residues.size());
      const std::int64_t r_upto = right_anchor ? ri(hi) : static_cast<std::int64_t>(g.r.residues.size());
      bool t_lacks = false, r_lacks = false;
      for (std::size_t k = lo; k < hi; ++k) {
        if (columns[k].target < 0) t_lacks = true;
        if (columns[k].reference < 0) r_lacks = true;
      }
      const bool internal = left_anchor && right_anchor;
      const auto explained = [&](const PairSide& ps, std::int64_t after, std::int64_t upto, bool lacks) {
        if (!lacks) return false;
        if (ps.fills(after, upto)) return true;
        if (!internal || ps.has_source) return false;
        // A chance match may also stand at the edge of the pairs around
        // the gap: a break that close is the gap's.
        constexpr auto kReach = static_cast<std::int64_t>(kSolidRun - 1);
        const std::int64_t from = std::max<std::int64_t>(0, after - kReach);
        const std::int64_t to = std::min(static_cast<std::int64_t>(ps.residues.size()) - 1, upto + kReach);
        const std::size_t before = breaks.size();
        FindBreaks(ps, g.chain_pair, static_cast<std::size_t>(from), static_cast<std::size_t>(to), breaks);
        return breaks.size() > before;
      };
      const bool t_explained = explained(g.t, t_after, t_upto, t_lacks);
      const bool r_explained = explained(g.r, r_after, r_upto, r_lacks);
      for (std::size_t k = lo; k < hi; ++k) {
        ResiduePair& p = columns[k];
        if (p.target >= 0 && p.reference >= 0) continue;
        if (p.target < 0)
          p.status = t_explained    ? ColumnStatus::kUnmatched
                     : internal     ? ColumnStatus::kDeleted
                     : !left_anchor ? ColumnStatus::kNTermMissing
                                    : ColumnStatus::kCTermMissing;
        else
          p.status = r_explained    ? ColumnStatus::kUnmatched
                     : internal     ? ColumnStatus::kInserted
                     : !left_anchor ? ColumnStatus::kNTermExtra
                                    : ColumnStatus::kCTermExtra;
      }
    }
    left_anchor = true;
    ++col;
  }
}

// Common leading and trailing letters of a and b, together at most the
// shorter's length.
std::pair<std::size_t, std::size_t> CommonEnds(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t p = 0, q = 0;
  while (p < n && a[p] == b[p]) ++p;
  while (q < n - p && a[a.size() - 1 - q] == b[b.size() - 1 - q]) ++q;
  return {p, q};
}

// The runs of internal gap columns, with the substitutions and chance
// pairs among and beside them, each read as one change: a deletion or an
// insertion when the rest of the run matches on both sides, else a
// delins.
void NameIndels(const PairGaps& g, std::vector<Indel>& out) {
  const std::vector<ResiduePair>& cols = g.c.columns;
  const auto gap = [&](std::size_t k) {
    return cols[k].status == ColumnStatus::kDeleted || cols[k].status == ColumnStatus::kInserted;
  };
  const auto part = [&](std::size_t k) { return gap(k) || cols[k].mutated || g.island[k - g.begin]; };
  const std::string prefix = ChainLabel(g.r.chain) + ":";
  const std::string& rseq = *g.r.codes;
  const std::string& tseq = *g.t.codes;
  for (std::size_t k = g.begin; k < g.end;) {
    if (!part(k)) {
      ++k;
      continue;
    }
    std::size_t ce = k;
    std::int32_t deleted = 0, inserted = 0;
    for (; ce < g.end && part(ce); ++ce) {
      if (cols[ce].status == ColumnStatus::kDeleted) ++deleted;
      if (cols[ce].status == ColumnStatus::kInserted) ++inserted;
    }
    const std::size_t cs = k;
    k = ce;
    if (deleted == 0 && inserted == 0) continue;  // substitutions only
    Indel in;
    in.chain_pair = g.chain_pair;
    in.column = cs;
    in.deleted = deleted;
    in.inserted = inserted;
    // The run's residues of each side, from r0 and t0 on.
    const std::size_t r0 = g.rpos[cs - g.begin], t0 = g.tpos[cs - g.begin];
    const std::size_t rn = (ce < g.end ? g.rpos[ce - g.begin] : g.r.residues.size()) - r0;
    const std::size_t tn = (ce < g.end ? g.tpos[ce - g.begin] : g.t.residues.size()) - t0;
    const std::string_view rs = std::string_view(rseq).substr(r0, rn);
    const std::string_view ts = std::string_view(tseq).substr(t0, tn);
    const auto [p, q] = CommonEnds(rs, ts);
    if (tn < rn && p + q >= tn) {
      // The deleted stretch as far C-terminal as the run allows, then
      // past identical pairs while it repeats (the 3' rule).
      std::size_t i = r0 + std::min(p, tn), j = i + (rn - tn) - 1, next = ce;
      if (j + 1 == r0 + rn)
        while (next < g.end && g.identical(next) && rseq[i] == rseq[j + 1]) ++i, ++j, ++next;
      in.kind = IndelKind::kDeletion;
      in.notation = prefix + Span(g.r, i, j) + "del";
    } else if (tn > rn && p + q >= rn && r0 + std::min(p, rn) >= 1 &&
               r0 + std::min(p, rn) < g.r.residues.size()) {
      // Between two reference residues; at a chain end substitutions
      // around it make it a delins.
      const std::size_t s = std::min(p, rn), n = tn - rn;
      const std::string put(ts.substr(s, n));
      std::size_t a = r0 + s - 1, off = 0, next = ce;  // inserted after reference residue a
      if (s == rn)
        while (next < g.end && g.identical(next) && put[off % n] == rseq[a + 1]) ++a, ++off, ++next;
      const std::string shifted = put.substr(off % n) + put.substr(0, off % n);
      if (a + 1 >= n && rseq.compare(a + 1 - n, n, shifted) == 0) {
        in.kind = IndelKind::kDuplication;
        in.notation = prefix + Span(g.r, a + 1 - n, a) + "dup";
      } else {
        in.kind = IndelKind::kInsertion;
        in.notation = prefix + CodeNumber(g.r, a) + "_" + CodeNumber(g.r, a + 1) + "ins" + shifted;
      }
    } else {
      in.kind = IndelKind::kDelins;
      in.notation = prefix + Span(g.r, r0, r0 + rn - 1) + "delins" + std::string(ts);
    }
    out.push_back(std::move(in));
  }
}

void NameModifications(const PairGaps& g, const Structure& target, const Structure& reference,
                       std::vector<Modification>& out) {
  const std::string prefix = ChainLabel(g.r.chain) + ":";
  for (std::size_t col = g.begin; col < g.end; ++col) {
    const ResiduePair& p = g.c.columns[col];
    if (p.target < 0 || p.reference < 0) continue;
    const Residue& tr = target.residues[static_cast<std::size_t>(p.target)];
    const Residue& rr = reference.residues[static_cast<std::size_t>(p.reference)];
    if (!tr.modified && !rr.modified) continue;
    const char rc = (*g.r.codes)[g.rpos[col - g.begin]];
    const char tc = (*g.t.codes)[g.tpos[col - g.begin]];
    Modification m;
    m.notation = prefix + rc;
    if (rr.modified) m.notation += "(" + rr.file_name.str() + ")";
    m.notation += ResidueNumberText(rr.number, rr.icode);
    if (tc != rc) m.notation += tc;
    if (tr.modified) m.notation += "(" + tr.file_name.str() + ")";
    m.target = p.target;
    m.reference = p.reference;
    m.column = col;
    out.push_back(std::move(m));
  }
}

void WarnBreak(const Structure& s, const ChainBreak& b, Diagnostics& out) {
  Diagnostic d;
  d.kind = DiagnosticKind::kChainBreak;
  d.side = b.side;
  d.stage = Stage::kSequence;
  d.file = s.path;
  d.residue = s.residue_label(static_cast<std::size_t>(b.before));
  char dist[32];
  std::snprintf(dist, sizeof dist, "%.2f", b.distance);
  d.text = std::string(b.side == Side::kTarget ? "the target" : "the reference") +
           "'s chain breaks between " + d.residue + " and " +
           s.residue_label(static_cast<std::size_t>(b.after)) + " (C-N " + dist +
           " \xC3\x85): the gap facing it is not counted as an insertion or deletion";
  out.push_back(std::move(d));
}

}  // namespace

void ReadGaps(const Structure& target, const Structure& reference, Comparison& out) {
  // Where each chain pair's unmodelled residues go: before column `at`
  // (an index into the old columns) of that pair, or at its end.
  struct Insert {
    std::size_t at;
    std::vector<std::int32_t> t, r;  // indexes into out.unmodelled
  };
  std::vector<Insert> inserts;
  std::size_t begin = 0;
  for (std::size_t p = 0; p < out.chain_pairs.size(); ++p) {
    const auto cp = static_cast<std::int32_t>(p);
    std::size_t end = begin;
    while (end < out.columns.size() && out.columns[end].chain_pair == cp) ++end;
    PairGaps g{out, begin, end, cp, {}, {}, {}, {}, {}};
    g.t.s = &target;
    g.t.side = Side::kTarget;
    g.t.chain = out.chain_pairs[p].target_chain;
    g.t.codes = &out.chain_pairs[p].target_sequence;
    g.r.s = &reference;
    g.r.side = Side::kReference;
    g.r.chain = out.chain_pairs[p].reference_chain;
    g.r.codes = &out.chain_pairs[p].reference_sequence;
    g.tpos.reserve(end - begin);
    g.rpos.reserve(end - begin);
    for (std::size_t col = begin; col < end; ++col) {
      const ResiduePair& c = out.columns[col];
      g.tpos.push_back(g.t.residues.size());
      g.rpos.push_back(g.r.residues.size());
      if (c.target >= 0) g.t.residues.push_back(static_cast<std::size_t>(c.target));
      if (c.reference >= 0) g.r.residues.push_back(static_cast<std::size_t>(c.reference));
    }
    PlaceUnmodelled(g.t, cp);
    PlaceUnmodelled(g.r, cp);
    FindIslands(g);
    const std::size_t first_break = out.breaks.size();
    ClassifyRegions(g, out.columns, out.breaks);
    for (std::size_t b = first_break; b < out.breaks.size(); ++b)
      WarnBreak(out.breaks[b].side == Side::kTarget ? target : reference, out.breaks[b], out.diagnostics);
    for (std::size_t col = begin; col < end; ++col) {
      switch (out.columns[col].status) {
        case ColumnStatus::kDeleted:
          ++out.deletions;
          break;
        case ColumnStatus::kInserted:
          ++out.insertions;
          break;
        case ColumnStatus::kNTermMissing:
          ++out.n_term_missing;
          break;
        case ColumnStatus::kCTermMissing:
          ++out.c_term_missing;
          break;
        default:
          break;
      }
    }
    NameIndels(g, out.indels);
    NameModifications(g, target, reference, out.modifications);

    // A side's unmodelled residues before modelled residue k go before the
    // column holding it; both sides' at one column share rows.
    std::size_t ti = 0, ri = 0;
    const std::size_t tbase = out.unmodelled.size();
    const std::size_t rbase = tbase + g.t.unmodelled.size();
    const auto take = [&](const PairSide& ps, std::size_t& i, std::size_t upto, std::size_t base,
                          std::vector<std::int32_t>& into) {
      for (; i < ps.unmodelled.size() && ps.unmodelled[i].before <= upto; ++i)
        into.push_back(static_cast<std::int32_t>(base + i));
    };
    for (std::size_t col = begin; col <= end; ++col) {
      Insert in{col, {}, {}};
      const bool last = col == end;
      if (last || out.columns[col].target >= 0)
        take(g.t, ti, last ? g.t.residues.size() : g.tpos[col - begin], tbase, in.t);
      if (last || out.columns[col].reference >= 0)
        take(g.r, ri, last ? g.r.residues.size() : g.rpos[col - begin], rbase, in.r);
      if (!in.t.empty() || !in.r.empty()) inserts.push_back(std::move(in));
    }
    for (UnmodelledPlace& u : g.t.unmodelled) out.unmodelled.push_back(std::move(u));
    for (UnmodelledPlace& u : g.r.unmodelled) out.unmodelled.push_back(std::move(u));
    begin = end;
  }
  if (inserts.empty()) return;

  // The new columns, and where each old one went.
  std::vector<ResiduePair> cols;
  std::vector<std::size_t> moved(out.columns.size() + 1);
  std::size_t added = 0;
  for (const Insert& in : inserts) added += std::max(in.t.size(), in.r.size());
  cols.reserve(out.columns.size() + added);
  std::size_t next = 0;
  for (const Insert& in : inserts) {
    for (; next < in.at; ++next) {
      moved[next] = cols.size();
      cols.push_back(out.columns[next]);
    }
    const std::int32_t cp =
        out.unmodelled[static_cast<std::size_t>(in.t.empty() ? in.r[0] : in.t[0])].chain_pair;
    for (std::size_t k = 0; k < std::max(in.t.size(), in.r.size()); ++k) {
      ResiduePair u;
      u.chain_pair = cp;
      u.status = ColumnStatus::kUnmodelled;
      if (k < in.t.size()) u.target_unmodelled = in.t[k];
      if (k < in.r.size()) u.reference_unmodelled = in.r[k];
      cols.push_back(u);
    }
  }
  for (; next < out.columns.size(); ++next) {
    moved[next] = cols.size();
    cols.push_back(out.columns[next]);
  }
  out.columns = std::move(cols);
  for (Mutation& m : out.mutations) m.column = moved[m.column];
  for (Indel& in : out.indels) in.column = moved[in.column];
  for (Modification& m : out.modifications) m.column = moved[m.column];
}

}  // namespace quorel
