#include "results/row.h"

#include <cmath>

#include "results/figures.h"

namespace quorel::results {

namespace {

ResidueRef RefOf(const Structure& s, std::int64_t index) {
  ResidueRef r;
  if (index < 0 || static_cast<std::size_t>(index) >= s.residues.size()) return r;
  const Residue& res = s.residues[static_cast<std::size_t>(index)];
  r.present = true;
  r.chain = s.chain_of(static_cast<std::size_t>(index));
  r.number = res.number;
  r.icode = res.icode;
  r.name = res.name.str();
  return r;
}

}  // namespace

Row MakeRow(const std::string& target_name, std::int32_t model, const Structure& target,
            const Structure& reference, const Comparison& c) {
  Row row;
  row.target = target_name;
  row.model = model;
  row.ok = c.status == CompareStatus::kOk;
  if (!row.ok) row.error = c.error.empty() ? "the comparison failed" : c.error;
  row.failure = FailureName(c.status);
  row.has_alignment = !c.chain_pairs.empty();
  row.has_fit = row.ok && std::isfinite(c.rmsd);
  row.aligned = c.aligned;
  row.identical = c.identical;
  row.fitted_atoms = c.fit_target_atoms.size();
  row.rmsd = c.rmsd;
  row.target_residues = c.target_residues;
  row.reference_residues = c.reference_residues;
  row.chain_pairs = ChainPairsText(c);
  row.unpaired_chains = UnpairedText(c);
  row.motion = c.motion;
  for (const Mutation& m : c.mutations) {
    MutationRow mr;
    mr.notation = m.notation;
    mr.reference = RefOf(reference, m.reference);
    mr.target = RefOf(target, m.target);
    mr.local_rmsd = m.local_rmsd;
    mr.window_rmsd = m.window_rmsd;
    mr.window_shifted = m.window_shifted;
    mr.window_pairs = m.window_pairs;
    row.mutations.push_back(std::move(mr));
  }
  if (row.has_alignment) {
    row.residues.reserve(c.columns.size());
    for (const ResiduePair& p : c.columns) {
      ResidueRow rr;
      rr.reference = RefOf(reference, p.reference);
      rr.target = RefOf(target, p.target);
      rr.aligned = p.aligned;
      rr.mutated = p.mutated;
      rr.atoms = p.fit_atoms;
      for (const ResidueFigure& f : kResidueFigures) rr.*f.row = p.*f.engine;
      row.residues.push_back(std::move(rr));
    }
  }
  return row;
}

Row FailedRow(const std::string& target_name, std::int32_t model, std::string error) {
  Row row;
  row.target = target_name;
  row.model = model;
  row.error = std::move(error);
  row.failure = "input";
  return row;
}

}  // namespace quorel::results
