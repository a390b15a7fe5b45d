// The console program's comparison: its whole-structure sequences, its
// fit atoms and option M window, its single-precision fit and RMSD lines.
#include "core/console_compare.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "align/nw.h"
#include "core/compare_internal.h"
#include "core/first_four_internal.h"
#include "core/parallel.h"
#include "fit/superpose_rows.h"

namespace quorel {
namespace {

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

// The console RMSD's term for target atom i against reference atom j.
float ConsoleSquare(const Structure& target, const ConsoleComparison& c, const Structure& reference,
                    std::size_t i, std::size_t j) {
  const Vec3 x = c.moved.empty() ? ConsoleMoved(target.coords[i], c.motion.R, c.motion.t) : c.moved[i];
  const Vec3& y = reference.coords[j];
  const double dx = static_cast<double>(static_cast<float>(x.x)) - static_cast<float>(y.x);
  const double dy = static_cast<double>(static_cast<float>(x.y)) - static_cast<float>(y.y);
  const double dz = static_cast<double>(static_cast<float>(x.z)) - static_cast<float>(y.z);
  return static_cast<float>(dx * dx + dy * dy + dz * dz);
}

// What the console RMSD reports where the k-th atoms of a pair differ in name.
Diagnostic NameMismatch(const Structure& target, const Residue& a, const Structure& reference,
                        const Residue& b, std::uint32_t k, Stage stage) {
  const Atom& A = target.atoms[a.atom_begin + k];
  const Atom& B = reference.atoms[b.atom_begin + k];
  Diagnostic d;
  d.kind = DiagnosticKind::kNameMismatch;
  d.stage = stage;
  d.text = "Miss match " + A.res_name.str() + std::to_string(a.number) + " " + A.name.str() + " <> " +
           B.res_name.str() + std::to_string(b.number) + " " + B.name.str();
  return d;
}

// The console program's RMSD over residue pairs: their first four atoms
// with hydrogens counted, the pairs that stop at differing names reported;
// squares rounded to single precision, summed in double.
void PairsRmsd(const Structure& target, const ConsoleComparison& c, const Structure& reference,
               const std::vector<std::pair<std::size_t, std::size_t>>& pairs, Stage stage, Diagnostics& diags,
               float& value, bool& na) {
  double sum = 0.0;
  std::size_t count = 0;
  for (const auto& [t, r] : pairs) {
    const Residue& a = target.residues[t];
    const Residue& b = reference.residues[r];
    std::uint32_t n = 0;
    const bool stopped =
        FirstFourHydrogensCounted(target, a, reference, b, [&](std::uint32_t i, std::uint32_t j) {
          sum += ConsoleSquare(target, c, reference, i, j);
          ++n;
        });
    count += n;
    if (stopped) diags.push_back(NameMismatch(target, a, reference, b, n, stage));
  }
  na = count == 0;
  value = na ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

// The fit atoms of the chosen columns: each pair's first four atoms with
// hydrogens counted (the atoms the console RMSD measures). Sets each
// column's fit_atoms; stopped[i] tells that chosen pair i stopped at
// differing names. The pairs are taken in parts on several threads and
// joined in order.
void TakeFitAtoms(const Structure& target, const Structure& reference, const std::vector<std::size_t>& chosen,
                  ConsoleComparison& out, std::vector<float>& tf, std::vector<float>& rf,
                  std::vector<char>& stopped) {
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
    part.t.reserve(kFirstFourAtoms * (to - from));
    part.r.reserve(kFirstFourAtoms * (to - from));
    part.tf.reserve(3 * kFirstFourAtoms * (to - from));
    part.rf.reserve(3 * kFirstFourAtoms * (to - from));
    for (std::size_t i = from; i < to; ++i) {
      ResiduePair& col = out.columns[chosen[i]];
      const Residue& a = target.residues[static_cast<std::size_t>(col.target)];
      const Residue& b = reference.residues[static_cast<std::size_t>(col.reference)];
      const std::size_t before = part.t.size();
      const bool stop =
          FirstFourHydrogensCounted(target, a, reference, b, [&](std::uint32_t ta, std::uint32_t ra) {
            part.t.push_back(ta);
            part.r.push_back(ra);
            for (int j = 0; j < 3; ++j) {
              part.tf.push_back(static_cast<float>(target.coords[ta][j]));
              part.rf.push_back(static_cast<float>(reference.coords[ra][j]));
            }
          });
      stopped[i] = stop ? 1 : 0;
      col.fit_atoms = static_cast<std::int32_t>(part.t.size() - before);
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
// same order as PairsRmsd over the chosen pairs, without finding the
// atoms again, and the same notes where a pair stopped at differing names.
void FitRmsd(const Structure& target, const ConsoleComparison& c, const Structure& reference,
             const std::vector<std::size_t>& chosen, const std::vector<char>& stopped, Stage stage,
             Diagnostics& diags, float& value, bool& na) {
  double sum = 0.0;
  const std::size_t count = c.fit_target_atoms.size();
  for (std::size_t i = 0; i < count; ++i)
    sum += ConsoleSquare(target, c, reference, c.fit_target_atoms[i], c.fit_reference_atoms[i]);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (stopped[i] == 0) continue;
    const ResiduePair& col = c.columns[chosen[i]];
    diags.push_back(NameMismatch(target, target.residues[static_cast<std::size_t>(col.target)], reference,
                                 reference.residues[static_cast<std::size_t>(col.reference)],
                                 static_cast<std::uint32_t>(col.fit_atoms), stage));
  }
  na = count == 0;
  value = na ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

}  // namespace

ConsoleComparison CompareConsole(const Structure& target, const Structure& reference,
                                 const ConsoleOptions& options) {
  ConsoleComparison out;
  const SeqSide t = WholeSide(target, Side::kTarget, out.diagnostics);
  const SeqSide r = WholeSide(reference, Side::kReference, out.diagnostics);
  ChainPairResult& cp = out.alignment;
  cp.target_sequence = t.sequence;
  cp.reference_sequence = r.sequence;
  nw(t.sequence, r.sequence, cp.target_aligned, cp.reference_aligned, false);
  Walk(target, reference, t, r, cp.target_aligned, cp.reference_aligned, 0, out);

  std::vector<std::size_t> aligned;  // column indexes of aligned pairs
  for (std::size_t i = 0; i < out.columns.size(); ++i)
    if (out.columns[i].aligned) aligned.push_back(i);
  std::vector<std::size_t> chosen;
  if (!options.window) {
    chosen = aligned;
  } else if (!out.mutations.empty()) {
    // The window is placed in the aligned-pair list around the first
    // mutated pair, so gaps before the mutation do not shift it.
    const std::size_t first = out.mutations.front().column;
    const auto k =
        static_cast<std::size_t>(std::find(aligned.begin(), aligned.end(), first) - aligned.begin());
    if (k < 10 || k + 10 >= aligned.size()) {
      out.status = ConsoleStatus::kTooNearEnd;
      out.error = "the first mutation lies within 10 aligned residues of an end";
      return out;
    }
    for (std::size_t i = k - 10; i <= k + 10; ++i)
      if (i + 2 < k || i > k + 2) chosen.push_back(aligned[i]);
  }
  out.fit_residues = chosen.size();
  std::vector<float> tf, rf;
  std::vector<char> stopped;
  TakeFitAtoms(target, reference, chosen, out, tf, rf, stopped);
  if (out.fit_target_atoms.empty()) {
    out.status = ConsoleStatus::kNoFitAtoms;
    out.error = "no atoms to fit";
    return out;
  }
  const std::size_t n = out.fit_target_atoms.size();
  float(&R)[3][3] = out.motion.R;
  float(&shift)[3] = out.motion.t;
  if (!RotateRows(reinterpret_cast<const float(*)[3]>(tf.data()),
                  reinterpret_cast<const float(*)[3]>(rf.data()), n, R, shift)) {
    Diagnostic d;
    d.kind = DiagnosticKind::kSolverFailed;
    d.stage = Stage::kFit;
    d.text = "Too many iterations in jacobi3\nconvergence failed";
    out.diagnostics.push_back(std::move(d));
  }
  bool finite = true;
  for (int i = 0; i < 3; ++i) {
    finite = finite && std::isfinite(shift[i]);
    for (int j = 0; j < 3; ++j) finite = finite && std::isfinite(R[i][j]);
  }
  std::vector<Vec3>& moved = out.moved;
  if (finite) {
    // Every moved coordinate must be finite; kept only when asked for.
    if (options.keep_moved) moved.reserve(target.coords.size());
    for (const Vec3& c : target.coords) {
      const Vec3 m = ConsoleMoved(c, R, shift);
      finite = std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.z);
      if (options.keep_moved) moved.push_back(m);
      if (!finite) break;
    }
  }
  if (!finite) {
    moved.clear();
    out.status = ConsoleStatus::kNotFinite;
    out.error = "the fit is not finite";
    return out;
  }
  if (options.window) {
    std::vector<std::pair<std::size_t, std::size_t>> mut;
    for (const Mutation& m : out.mutations)
      mut.emplace_back(static_cast<std::size_t>(m.target), static_cast<std::size_t>(m.reference));
    PairsRmsd(target, out, reference, mut, Stage::kMutatedRmsd, out.diagnostics, out.mutated_rmsd,
              out.mutated_rmsd_na);
  }
  FitRmsd(target, out, reference, chosen, stopped, Stage::kFitRmsd, out.diagnostics, out.rmsd, out.rmsd_na);
  return out;
}

}  // namespace quorel
