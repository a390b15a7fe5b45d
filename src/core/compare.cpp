#include "core/compare.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "align/nw.h"
#include "core/compare_internal.h"
#include "core/deviation.h"
#include "core/superpose.h"

namespace quorel {

const char* FitName(FitAtoms fit) {
  switch (fit) {
    case FitAtoms::kFirstFour:
      return "first4";
    case FitAtoms::kBackbone:
      return "backbone";
    case FitAtoms::kCA:
      return "ca";
    case FitAtoms::kHeavy:
      return "heavy";
  }
  return "?";
}

std::optional<FitAtoms> ParseFit(std::string_view name) {
  for (const FitAtoms f : {FitAtoms::kBackbone, FitAtoms::kCA, FitAtoms::kHeavy, FitAtoms::kFirstFour})
    if (name == FitName(f)) return f;
  return std::nullopt;
}

std::string MutationNotation(std::string_view ref_chain, char ref_code, std::int32_t number, char icode,
                             char target_code) {
  std::string text = ref_chain.empty() || ref_chain == " " ? std::string("_") : std::string(ref_chain);
  text += ':';
  text += ref_code;
  text += ResidueNumberText(number, icode);
  text += target_code;
  return text;
}

std::vector<Vec3> MovedCoordinates(const Structure& target, const Transform& motion) {
  std::vector<Vec3> out;
  out.reserve(target.coords.size());
  for (const Vec3& x : target.coords) out.push_back(motion.apply(x));
  return out;
}

namespace {

// Chains holding a dictionary residue, in file order, of the first model.
std::vector<std::uint32_t> ProteinChains(const Structure& s) {
  std::vector<std::uint32_t> out;
  if (s.models.empty()) return out;
  const Model& m = s.models.front();
  for (std::uint32_t c = m.chain_begin; c < m.chain_end; ++c) {
    const Chain& ch = s.chains[c];
    for (std::uint32_t r = ch.residue_begin; r < ch.residue_end; ++r) {
      if (s.residues[r].known()) {
        out.push_back(c);
        break;
      }
    }
  }
  return out;
}

SeqSide SideOf(const Structure& s, std::uint32_t chain) {
  SeqSide side;
  side.chain = s.chains[chain].name;
  const Chain& ch = s.chains[chain];
  side.residues.reserve(ch.residue_end - ch.residue_begin);
  side.sequence.reserve(ch.residue_end - ch.residue_begin);
  CodeCache code_of;
  for (std::uint32_t r = ch.residue_begin; r < ch.residue_end; ++r) {
    if (!s.residues[r].known()) continue;
    side.residues.push_back(r);
    const char c = code_of(s.residues[r].name);
    side.sequence += c == '?' ? 'X' : c;
  }
  return side;
}

std::string NameList(const Structure& s, const std::vector<std::uint32_t>& chains) {
  std::string text;
  for (std::uint32_t c : chains) {
    if (!text.empty()) text += ", ";
    text += s.chains[c].name.empty() || s.chains[c].name == " " ? "_" : s.chains[c].name;
  }
  return text.empty() ? "none" : text;
}

// Pairs the chains, or says why it cannot.
bool PairChains(const Structure& target, const Structure& reference, const CompareOptions& options,
                std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs, std::string& error) {
  const std::vector<std::uint32_t> tc = ProteinChains(target);
  const std::vector<std::uint32_t> rc = ProteinChains(reference);
  const auto find = [](const Structure& s, const std::vector<std::uint32_t>& list, const std::string& name) {
    for (std::uint32_t c : list)
      if (s.chains[c].name == name || ((name == "_" || name.empty()) && s.chains[c].name == " "))
        return static_cast<std::int64_t>(c);
    return std::int64_t{-1};
  };
  if (!options.chains.empty()) {
    for (const ChainPairing& p : options.chains) {
      const std::int64_t t = find(target, tc, p.target);
      const std::int64_t r = find(reference, rc, p.reference);
      if (t < 0) {
        error = "the target has no protein chain " + p.target + " (it has " + NameList(target, tc) + ")";
        return false;
      }
      if (r < 0) {
        error =
            "the reference has no protein chain " + p.reference + " (it has " + NameList(reference, rc) + ")";
        return false;
      }
      pairs.emplace_back(static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(r));
    }
    return true;
  }
  std::set<std::string> tn, rn;
  for (std::uint32_t c : tc) tn.insert(target.chains[c].name);
  for (std::uint32_t c : rc) rn.insert(reference.chains[c].name);
  if (!tc.empty() && tn == rn) {
    for (std::uint32_t c : tc)
      pairs.emplace_back(c, static_cast<std::uint32_t>(find(reference, rc, target.chains[c].name)));
    return true;
  }
  if (tc.size() == 1 && rc.size() == 1) {
    pairs.emplace_back(tc[0], rc[0]);
    return true;
  }
  if (tc.empty() || rc.empty()) {
    error = std::string(tc.empty() ? "the target" : "the reference") + " has no residue the dictionary knows";
    return false;
  }
  error = "chains cannot be paired by name (target: " + NameList(target, tc) +
          "; reference: " + NameList(reference, rc) +
          "); say which target chain faces which reference chain (--chains T=R)";
  return false;
}

void CompareEngine(const Structure& target, const Structure& reference, const CompareOptions& options,
                   Comparison& out) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  if (!PairChains(target, reference, options, pairs, out.error)) {
    out.status = CompareStatus::kChainPairing;
    return;
  }
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const SeqSide t = SideOf(target, pairs[p].first);
    const SeqSide r = SideOf(reference, pairs[p].second);
    ChainPairResult cp;
    cp.target_chain = t.chain;
    cp.reference_chain = r.chain;
    cp.target_sequence = t.sequence;
    cp.reference_sequence = r.sequence;
    nw(t.sequence, r.sequence, cp.target_aligned, cp.reference_aligned, false);
    Walk(target, reference, t, r, cp.target_aligned, cp.reference_aligned, static_cast<std::int32_t>(p), out);
    out.target_residues += t.residues.size();
    out.reference_residues += r.residues.size();
    out.chain_pairs.push_back(std::move(cp));
  }
  out.fit_target_atoms.reserve(4 * out.aligned);
  out.fit_reference_atoms.reserve(4 * out.aligned);
  for (const ResiduePair& col : out.columns) {
    if (!col.aligned || (options.exclude_mutated && col.mutated)) continue;
    AppendFitAtoms(target, static_cast<std::size_t>(col.target), reference,
                   static_cast<std::size_t>(col.reference), options.fit, out.fit_target_atoms,
                   out.fit_reference_atoms);
  }
  if (out.fit_target_atoms.empty()) {
    out.status = CompareStatus::kNoFitAtoms;
    out.error = out.aligned == 0 ? "no aligned residue pair" : "no atoms to fit";
    return;
  }
  std::vector<Vec3> mobile, fixed;
  mobile.reserve(out.fit_target_atoms.size());
  fixed.reserve(out.fit_target_atoms.size());
  for (std::size_t i = 0; i < out.fit_target_atoms.size(); ++i) {
    mobile.push_back(target.coords[out.fit_target_atoms[i]]);
    fixed.push_back(reference.coords[out.fit_reference_atoms[i]]);
  }
  const Superposition sup = Superpose(mobile.data(), fixed.data(), mobile.size());
  if (!sup.ok || !sup.motion.is_finite()) {
    out.status = CompareStatus::kNotFinite;
    out.error = "the fit is not finite";
    return;
  }
  out.motion = sup.motion;
  out.rmsd = sup.rmsd;
  const std::vector<Vec3> moved = MovedCoordinates(target, out.motion);
  FillDeviations(target, moved, reference, options.fit, out.columns);
  if (options.local_fits)
    ComputeLocalFits(target, reference, out.columns, options.fit, options.window, out.mutations);
}

}  // namespace

Comparison Compare(const Structure& target, const Structure& reference, const CompareOptions& options) {
  Comparison out;
  CompareEngine(target, reference, options, out);
  return out;
}

}  // namespace quorel
