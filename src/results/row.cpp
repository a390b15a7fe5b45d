/*
 * Flattens a Comparison, which points into two structures by index, into a Row that carries names,
 * numbers and figures of its own. MakeRow copies the totals, then resolves mutations, aligned
 * columns and unmodelled places through the Fill helpers and UnmodelledList. FailedRow makes the
 * row of a target that has no Comparison to read.
 */
#include "results/row.h"

#include <cmath>

#include "results/figures.h"

namespace quorel::results {

namespace {

// Fills r, as made (not present), with residue index of s: written in
// place, as a table's rows are made by the hundred thousand.
void FillRef(ResidueRef& r, const Structure& s, std::int64_t index) {
  // A negative index stands for no residue on this side, as in a column with a gap, and leaves r
  // not present. The sign is tested first because the cast would turn -1 into a huge number.
  if (index < 0 || static_cast<std::size_t>(index) >= s.residues.size()) return;
  const Residue& res = s.residues[static_cast<std::size_t>(index)];
  r.present = true;
  r.chain = s.chain_of(static_cast<std::size_t>(index));
  r.number = res.number;
  r.icode = res.icode;
  r.name.assign(res.name.view());
  // The name used for comparing goes in r.name; the file's own name is kept beside it just for a
  // modified residue.
  if (res.modified) r.modified.assign(res.file_name.view());
}

ResidueRef RefOf(const Structure& s, std::int64_t index) {
  ResidueRef r;
  FillRef(r, s, index);
  return r;
}

void FillUnmodelledRef(ResidueRef& r, const Comparison& c, std::int32_t index) {
  // Here the index counts places in c.unmodelled, not residues of a structure, and just its sign
  // is checked: a non-negative one must be within the list.
  if (index < 0) return;
  const UnmodelledPlace& u = c.unmodelled[static_cast<std::size_t>(index)];
  r.present = true;
  r.chain = u.chain;
  r.number = u.number;
  r.icode = u.icode;
  r.name.assign(u.name.view());
}

const char* SideName(Side side) { return side == Side::kTarget ? "target:" : "ref:"; }

// "ref:A:G1", "target:B:R305_A309": runs of consecutive numbers with no
// modelled residue between them, then the breaks, "target:A:K33_E34break".
std::vector<std::string> UnmodelledList(const Structure& target, const Structure& reference,
                                        const Comparison& c) {
  std::vector<std::string> out;
  const auto code_number = [](char code, std::int32_t number, char icode) {
    return std::string(1, code) + ResidueNumberText(number, icode);
  };
  for (std::size_t a = 0; a < c.unmodelled.size();) {
    const UnmodelledPlace& first = c.unmodelled[a];
    std::size_t z = a + 1;
    for (; z < c.unmodelled.size(); ++z) {
      const UnmodelledPlace& prev = c.unmodelled[z - 1];
      const UnmodelledPlace& u = c.unmodelled[z];
      // A run ends where the side, the chain pair or the modelled residue before it changes, at an
      // insertion code, or at a step other than one. Numbers 5, 6, 8 that agree in the rest give
      // two entries, 5_6 and 8.
      if (u.side != prev.side || u.chain_pair != prev.chain_pair || u.before != prev.before ||
          u.icode != ' ' || prev.icode != ' ' || u.number != prev.number + 1)
        break;
    }
    const UnmodelledPlace& last = c.unmodelled[z - 1];
    std::string text = SideName(first.side) + ChainLabel(first.chain) + ":" +
                       code_number(first.code, first.number, first.icode);
    if (z - a > 1) text += "_" + code_number(last.code, last.number, last.icode);
    out.push_back(std::move(text));
    a = z;
  }
  for (const ChainBreak& b : c.breaks) {
    const Structure& s = b.side == Side::kTarget ? target : reference;
    const auto named = [&](std::int64_t index) {
      const Residue& r = s.residues[static_cast<std::size_t>(index)];
      const char code = OneLetterCode(r.name.view());
      // A residue name without a one-letter code is shown as X, so the break's text holds no '?'.
      return code_number(code == '?' ? 'X' : code, r.number, r.icode);
    };
    out.push_back(SideName(b.side) + ChainLabel(s.chain_of(static_cast<std::size_t>(b.before))) + ":" +
                  named(b.before) + "_" + named(b.after) + "break");
  }
  return out;
}

}  // namespace

// The target and reference must be the structures c was made from, since its indices are looked up
// in them, in places without a range check.
Row MakeRow(const std::string& target_name, std::int32_t model, const Structure& target,
            const Structure& reference, const Comparison& c, bool residues) {
  Row row;
  row.target = target_name;
  row.model = model;
  row.ok = c.status == CompareStatus::kOk;
  // A failed row is given some text even when the comparison left none.
  if (!row.ok) row.error = c.error.empty() ? "the comparison failed" : c.error;
  row.failure = FailureName(c.status);
  row.has_alignment = !c.chain_pairs.empty();
  // A comparison can succeed and still have no finite rmsd, so success alone does not mean a fit.
  row.has_fit = row.ok && std::isfinite(c.rmsd);
  row.aligned = c.aligned;
  row.identical = c.identical;
  row.fitted_atoms = c.fit_target_atoms.size();
  row.rmsd = c.rmsd;
  row.lddt = c.lddt;
  row.lddt_ca = c.lddt_ca;
  row.pruned_rmsd = c.pruned_rmsd;
  row.rmsd_all = c.rmsd_all;
  row.pruned_pairs = c.pruned_pairs;
  row.tm_score = c.tm_score;
  row.tm_score_target = c.tm_score_target;
  row.gdt_ts = c.gdt_ts;
  row.gdt_ha = c.gdt_ha;
  row.target_residues = c.target_residues;
  row.reference_residues = c.reference_residues;
  row.chain_pairs = ChainPairsText(c);
  row.unpaired_chains = UnpairedText(c);
  row.motion = c.motion;
  row.scores = c.scores;
  for (const Mutation& m : c.mutations) {
    MutationRow mr;
    mr.notation = m.notation;
    mr.reference = RefOf(reference, m.reference);
    mr.target = RefOf(target, m.target);
    mr.local_rmsd = m.local_rmsd;
    mr.window_rmsd = m.window_rmsd;
    mr.window_shifted = m.window_shifted;
    mr.window_pairs = m.window_pairs;
    mr.env_residues = m.env_residues;
    mr.env_lddt = m.env_lddt;
    for (const std::size_t col : m.env_above)
      mr.env_above.push_back(ResidueNotation(reference, static_cast<std::size_t>(c.columns[col].reference)));
    row.mutations.push_back(std::move(mr));
  }
  // This depends on chain pairs, not on row.ok: a comparison that paired chains and then failed
  // still gets its residues, indels and unmodelled places.
  if (row.has_alignment) {
    // With residues false the list is empty and the loop below does nothing, while the indels and
    // counts after it are still filled.
    row.residues.resize(residues ? c.columns.size() : 0);
    for (std::size_t k = 0; k < row.residues.size(); ++k) {
      const ResiduePair& p = c.columns[k];
      ResidueRow& rr = row.residues[k];
      // An unmodelled column keeps its indices in separate fields that point into c.unmodelled;
      // the others point into the structures' residues.
      if (p.status == ColumnStatus::kUnmodelled) {
        FillUnmodelledRef(rr.reference, c, p.reference_unmodelled);
        FillUnmodelledRef(rr.target, c, p.target_unmodelled);
      } else {
        FillRef(rr.reference, reference, p.reference);
        FillRef(rr.target, target, p.target);
      }
      rr.status = p.status;
      rr.aligned = p.aligned;
      rr.mutated = p.mutated;
      rr.atoms = p.fit_atoms;
      // kResidueFigures pairs a member of ResidueRow with one of ResiduePair, so this copies the
      // figures that table lists, and one added there needs no change here.
      for (const ResidueFigure& f : kResidueFigures) rr.*f.row = p.*f.engine;
    }
    for (const Indel& in : c.indels) row.indels.push_back({in.kind, in.notation, in.deleted, in.inserted});
    row.insertions = c.insertions;
    row.deletions = c.deletions;
    row.n_term_missing = c.n_term_missing;
    row.c_term_missing = c.c_term_missing;
    row.unmodelled = c.unmodelled.size();
    row.unmodelled_list = UnmodelledList(target, reference, c);
    for (const Modification& m : c.modifications) row.modification_list.push_back(m.notation);
  }
  return row;
}

// The failure is the fixed word "input", where MakeRow derives it from the comparison's status.
Row FailedRow(const std::string& target_name, std::int32_t model, std::string error) {
  Row row;
  row.target = target_name;
  row.model = model;
  row.error = std::move(error);
  row.failure = "input";
  return row;
}

}  // namespace quorel::results
