#include "core/compare.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "align/nw.h"
#include "core/deviation.h"
#include "core/parallel.h"
#include "core/superpose.h"
#include "fit/superpose_rows.h"

namespace quorel {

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

// The residues of one side of a chain pair, in order.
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
      if (s.chains[c].name == name || ((name == "_" || name.empty()) && s.chains[c].name == " ")) return static_cast<std::int64_t>(c);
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
        error = "the reference has no protein chain " + p.reference + " (it has " + NameList(reference, rc) + ")";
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
    for (std::uint32_t c : tc) pairs.emplace_back(c, static_cast<std::uint32_t>(find(reference, rc, target.chains[c].name)));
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
  error = "chains cannot be paired by name (target: " + NameList(target, tc) + "; reference: " +
          NameList(reference, rc) + "); say which target chain faces which reference chain (--chains T=R)";
  return false;
}

bool HoldsAtoms(const Structure& s, std::size_t r) { return s.residues[r].atom_count() > 0; }

// Loops over the residues or residue pairs of a structure this large run
// in parts on several threads: each step reads an atom record somewhere in
// tens of megabytes, and one thread waits on memory more than it computes.
constexpr std::size_t kParallelItems = 20000;
constexpr std::size_t kMostParts = 8;

// The console program's whole-structure sequence: every residue, its code
// from its first atom's residue name, X for a residue without atoms.
SeqSide WholeSide(const Structure& s, Side tag, Diagnostics& diags) {
  SeqSide side;
  const std::size_t n = s.residues.size();
  side.residues.resize(n);
  side.sequence.assign(n, 'X');
  const std::size_t parts = PartsFor(n, kParallelItems, kMostParts);
  RunParts(parts, [&](std::size_t p) {
    CodeCache code_of;
    for (std::size_t r = n * p / parts; r < n * (p + 1) / parts; ++r) {
      side.residues[r] = r;
      const Residue& res = s.residues[r];
      if (res.atom_count() > 0) side.sequence[r] = code_of(s.atoms[res.atom_begin].res_name);
    }
  });
  // Names without a code, reported in residue order.
  for (std::size_t r = side.sequence.find('?'); r != std::string::npos; r = side.sequence.find('?', r + 1)) {
    const std::string_view name = s.atoms[s.residues[r].atom_begin].res_name.view();
    Diagnostic d;
    d.kind = DiagnosticKind::kUnknownCode;
    d.side = tag;
    d.stage = Stage::kSequence;
    d.file = s.path;
    d.residue = std::string(name);
    d.text = "\nError in AAname3to1(): no residue name.\t" + std::string(name);
    diags.push_back(std::move(d));
  }
  return side;
}

// Walks one chain pair's alignment into columns.
void Walk(const Structure& target, const Structure& reference, const SeqSide& t, const SeqSide& r,
          const std::string& ta, const std::string& ra, std::int32_t chain_pair, Comparison& out) {
  std::size_t tp = 0, rp = 0;
  out.columns.reserve(out.columns.size() + ta.size());
  for (std::size_t i = 0; i < ta.size() && i < ra.size(); ++i) {
    const char a = ta[i];
    const char b = ra[i];
    ResiduePair col;
    col.chain_pair = chain_pair;
    if (a != '-') col.target = static_cast<std::int64_t>(t.residues[tp]);
    if (b != '-') col.reference = static_cast<std::int64_t>(r.residues[rp]);
    if (a != '-' && b != '-' && HoldsAtoms(target, t.residues[tp]) && HoldsAtoms(reference, r.residues[rp])) {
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
      m.column = out.columns.size();
      out.mutations.push_back(std::move(m));
    }
    out.columns.push_back(col);
    if (a != '-') ++tp;
    if (b != '-') ++rp;
  }
}

// The atoms of a residue pair the console program measures: the first
// (at most four) in lockstep, hydrogens included, up to the first pair of
// differing names. Gives how many; stopped tells that differing names
// ended them.
std::uint32_t LockstepAtoms(const Structure& target, const Residue& a, const Structure& reference,
                            const Residue& b, bool& stopped) {
  stopped = false;
  std::uint32_t k = 0;
  for (; k < 4 && a.atom_begin + k < a.atom_end && b.atom_begin + k < b.atom_end; ++k) {
    if (target.atoms[a.atom_begin + k].name != reference.atoms[b.atom_begin + k].name) {
      stopped = true;
      break;
    }
  }
  return k;
}

// The console RMSD's term for target atom i against reference atom j.
float ConsoleSquare(const Structure& target, const ConsoleFigures& motion, const Structure& reference, std::size_t i,
                    std::size_t j) {
  const Vec3 x = motion.moved.empty() ? ConsoleMoved(target.coords[i], motion.R, motion.t) : motion.moved[i];
  const Vec3& y = reference.coords[j];
  const double dx = static_cast<double>(static_cast<float>(x.x)) - static_cast<float>(y.x);
  const double dy = static_cast<double>(static_cast<float>(x.y)) - static_cast<float>(y.y);
  const double dz = static_cast<double>(static_cast<float>(x.z)) - static_cast<float>(y.z);
  return static_cast<float>(dx * dx + dy * dy + dz * dz);
}

// What the console RMSD reports where the k-th atoms of a pair differ in name.
Diagnostic NameMismatch(const Structure& target, const Residue& a, const Structure& reference, const Residue& b,
                        std::uint32_t k, Stage stage) {
  const Atom& A = target.atoms[a.atom_begin + k];
  const Atom& B = reference.atoms[b.atom_begin + k];
  Diagnostic d;
  d.kind = DiagnosticKind::kNameMismatch;
  d.stage = stage;
  d.text = "Miss match " + A.res_name.str() + std::to_string(a.number) + " " + A.name.str() + " <> " +
           B.res_name.str() + std::to_string(b.number) + " " + B.name.str();
  return d;
}

// The console program's RMSD over residue pairs: their lockstep atoms,
// the pairs that stop at differing names reported; squares rounded to
// single precision, summed in double.
void ConsoleRmsd(const Structure& target, const ConsoleFigures& motion, const Structure& reference,
                 const std::vector<std::pair<std::size_t, std::size_t>>& pairs, Stage stage, Diagnostics& diags,
                 float& value, bool& na) {
  double sum = 0.0;
  std::size_t count = 0;
  for (const auto& [t, r] : pairs) {
    const Residue& a = target.residues[t];
    const Residue& b = reference.residues[r];
    bool stopped = false;
    const std::uint32_t n = LockstepAtoms(target, a, reference, b, stopped);
    for (std::uint32_t k = 0; k < n; ++k)
      sum += ConsoleSquare(target, motion, reference, a.atom_begin + k, b.atom_begin + k);
    count += n;
    if (stopped) diags.push_back(NameMismatch(target, a, reference, b, n, stage));
  }
  na = count == 0;
  value = na ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

// The fit atoms of the chosen columns: each pair's lockstep atoms (the
// atoms the console RMSD measures). Sets each column's fit_atoms;
// stopped[i] tells that chosen pair i stopped at differing names. The
// pairs are taken in parts on several threads and joined in order.
void ConsoleFitAtoms(const Structure& target, const Structure& reference, const std::vector<std::size_t>& chosen,
                     Comparison& out, std::vector<float>& tf, std::vector<float>& rf, std::vector<char>& stopped) {
  struct Part {
    std::vector<std::uint32_t> t, r;
    std::vector<float> tf, rf;
  };
  const std::size_t n = chosen.size();
  const std::size_t parts = PartsFor(n, kParallelItems, kMostParts);
  std::vector<Part> got(parts);
  stopped.assign(n, 0);
  RunParts(parts, [&](std::size_t p) {
    Part& part = got[p];
    const std::size_t from = n * p / parts, to = n * (p + 1) / parts;
    part.t.reserve(4 * (to - from));
    part.r.reserve(4 * (to - from));
    part.tf.reserve(12 * (to - from));
    part.rf.reserve(12 * (to - from));
    for (std::size_t i = from; i < to; ++i) {
      ResiduePair& col = out.columns[chosen[i]];
      const Residue& a = target.residues[static_cast<std::size_t>(col.target)];
      const Residue& b = reference.residues[static_cast<std::size_t>(col.reference)];
      bool stop = false;
      const std::uint32_t atoms = LockstepAtoms(target, a, reference, b, stop);
      stopped[i] = stop ? 1 : 0;
      for (std::uint32_t k = 0; k < atoms; ++k) {
        const std::uint32_t ta = a.atom_begin + k, ra = b.atom_begin + k;
        part.t.push_back(ta);
        part.r.push_back(ra);
        for (int j = 0; j < 3; ++j) {
          part.tf.push_back(static_cast<float>(target.coords[ta][j]));
          part.rf.push_back(static_cast<float>(reference.coords[ra][j]));
        }
      }
      col.fit_atoms = static_cast<std::int32_t>(atoms);
    }
  });
  if (parts == 1) {
    out.fit_target_atoms = std::move(got[0].t);
    out.fit_reference_atoms = std::move(got[0].r);
    tf = std::move(got[0].tf);
    rf = std::move(got[0].rf);
    return;
  }
  std::size_t atoms = 0;
  for (const Part& part : got) atoms += part.t.size();
  out.fit_target_atoms.reserve(atoms);
  out.fit_reference_atoms.reserve(atoms);
  tf.reserve(3 * atoms);
  rf.reserve(3 * atoms);
  for (const Part& part : got) {
    out.fit_target_atoms.insert(out.fit_target_atoms.end(), part.t.begin(), part.t.end());
    out.fit_reference_atoms.insert(out.fit_reference_atoms.end(), part.r.begin(), part.r.end());
    tf.insert(tf.end(), part.tf.begin(), part.tf.end());
    rf.insert(rf.end(), part.rf.begin(), part.rf.end());
  }
}

// The console RMSD over the fit atoms themselves: the same terms in the
// same order as ConsoleRmsd over the chosen pairs, without finding the
// atoms again, and the same notes where a pair stopped at differing names.
void ConsoleFitRmsd(const Structure& target, const ConsoleFigures& motion, const Structure& reference,
                    const Comparison& out, const std::vector<std::size_t>& chosen, const std::vector<char>& stopped,
                    Stage stage, Diagnostics& diags, float& value, bool& na) {
  double sum = 0.0;
  const std::size_t count = out.fit_target_atoms.size();
  for (std::size_t i = 0; i < count; ++i)
    sum += ConsoleSquare(target, motion, reference, out.fit_target_atoms[i], out.fit_reference_atoms[i]);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (stopped[i] == 0) continue;
    const ResiduePair& col = out.columns[chosen[i]];
    diags.push_back(NameMismatch(target, target.residues[static_cast<std::size_t>(col.target)], reference,
                                 reference.residues[static_cast<std::size_t>(col.reference)],
                                 static_cast<std::uint32_t>(col.fit_atoms), stage));
  }
  na = count == 0;
  value = na ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

void CompareConsole(const Structure& target, const Structure& reference, const CompareOptions& options,
                    Comparison& out) {
  const SeqSide t = WholeSide(target, Side::kTarget, out.diagnostics);
  const SeqSide r = WholeSide(reference, Side::kReference, out.diagnostics);
  ChainPairResult cp;
  cp.target_sequence = t.sequence;
  cp.reference_sequence = r.sequence;
  nw(t.sequence, r.sequence, cp.target_aligned, cp.reference_aligned, false);
  Walk(target, reference, t, r, cp.target_aligned, cp.reference_aligned, 0, out);
  out.chain_pairs.push_back(std::move(cp));
  out.target_residues = t.residues.size();
  out.reference_residues = r.residues.size();

  std::vector<std::size_t> aligned;  // column indexes of aligned pairs
  for (std::size_t i = 0; i < out.columns.size(); ++i)
    if (out.columns[i].aligned) aligned.push_back(i);
  std::vector<std::size_t> chosen;
  if (!options.console_window) {
    chosen = aligned;
  } else if (!out.mutations.empty()) {
    // The window is placed in the aligned-pair list around the first
    // mutated pair, so gaps before the mutation do not shift it.
    const std::size_t first = out.mutations.front().column;
    const auto k = static_cast<std::size_t>(std::find(aligned.begin(), aligned.end(), first) - aligned.begin());
    if (k < 10 || k + 10 >= aligned.size()) {
      out.console.too_near_end = true;
      out.status = CompareStatus::kTooNearEnd;
      out.error = "the first mutation lies within 10 aligned residues of an end";
      return;
    }
    for (std::size_t i = k - 10; i <= k + 10; ++i)
      if (i + 2 < k || i > k + 2) chosen.push_back(aligned[i]);
  }
  out.console.fit_residues = chosen.size();
  std::vector<float> tf, rf;
  std::vector<char> stopped;
  ConsoleFitAtoms(target, reference, chosen, out, tf, rf, stopped);
  if (out.fit_target_atoms.empty()) {
    out.status = CompareStatus::kNoFitAtoms;
    out.error = "no atoms to fit";
    return;
  }
  const std::size_t n = out.fit_target_atoms.size();
  float R[3][3], shift[3];
  if (!RotateRows(reinterpret_cast<const float(*)[3]>(tf.data()), reinterpret_cast<const float(*)[3]>(rf.data()), n, R,
                  shift)) {
    Diagnostic d;
    d.kind = DiagnosticKind::kSolverFailed;
    d.stage = Stage::kFit;
    d.text = "Too many iterations in jacobi3\nconvergence failed";
    out.diagnostics.push_back(std::move(d));
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out.console.R[i][j] = R[i][j];
      out.motion.R.m[j][i] = R[i][j];  // the column form is the transpose
    }
    out.console.t[i] = shift[i];
    out.motion.t[i] = shift[i];
  }
  bool finite = true;
  for (int i = 0; i < 3; ++i) {
    finite = finite && std::isfinite(shift[i]);
    for (int j = 0; j < 3; ++j) finite = finite && std::isfinite(R[i][j]);
  }
  std::vector<Vec3>& moved = out.console.moved;
  if (finite) {
    // Every moved coordinate must be finite; kept only when asked for.
    if (options.console_moved) moved.reserve(target.coords.size());
    for (const Vec3& c : target.coords) {
      const Vec3 m = ConsoleMoved(c, out.console.R, out.console.t);
      finite = std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.z);
      if (options.console_moved) moved.push_back(m);
      if (!finite) break;
    }
  }
  if (!finite) {
    moved.clear();
    out.status = CompareStatus::kNotFinite;
    out.error = "the fit is not finite";
    return;
  }
  if (options.console_window) {
    std::vector<std::pair<std::size_t, std::size_t>> mut;
    for (const Mutation& m : out.mutations)
      mut.emplace_back(static_cast<std::size_t>(m.target), static_cast<std::size_t>(m.reference));
    ConsoleRmsd(target, out.console, reference, mut, Stage::kMutatedRmsd, out.diagnostics, out.console.mutated_rmsd,
                out.console.mutated_rmsd_na);
  }
  ConsoleFitRmsd(target, out.console, reference, out, chosen, stopped, Stage::kFitRmsd, out.diagnostics,
                 out.console.rmsd, out.console.rmsd_na);
  out.rmsd = out.console.rmsd;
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
    AppendFitAtoms(target, static_cast<std::size_t>(col.target), reference, static_cast<std::size_t>(col.reference),
                   options.fit, out.fit_target_atoms, out.fit_reference_atoms);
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
  if (options.local_fits) ComputeLocalFits(target, reference, out.columns, options.fit, options.window, out.mutations);
}

}  // namespace

Comparison Compare(const Structure& target, const Structure& reference, const CompareOptions& options) {
  Comparison out;
  if (options.console)
    CompareConsole(target, reference, options, out);
  else
    CompareEngine(target, reference, options, out);
  return out;
}

}  // namespace quorel
