// The console program's comparison, apart from the engine's: each
// structure is one sequence (chains and models ignored), the fit atoms of
// an aligned pair its first four in lockstep with hydrogens counted, the
// fit in that program's single-precision arithmetic, and with option M
// its window of 16 pairs around the first mutation. Pure and
// deterministic, as Compare is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/compare.h"
#include "core/diagnostics.h"
#include "core/structure.h"
#include "core/vec3.h"

namespace quorel {

struct ConsoleOptions {
  bool window = false;  // option M: fit the pairs around the first mutation, report the mutated pairs' RMSD
  // Keep every target atom moved in ConsoleComparison::moved. A caller
  // that moves the atoms as it writes them (ConsoleMoved) saves the array.
  bool keep_moved = true;
};

// The console program's motion in its row form p' = p R + t.
struct ConsoleMotion {
  float R[3][3] = {};
  float t[3] = {};
};

// One atom moved as the console program moves it: its single-precision
// coordinates by the row form R, t, summed in double and rounded to single
// precision. The one definition every user of the console motion takes.
inline Vec3 ConsoleMoved(const Vec3& c, const float (&R)[3][3], const float (&t)[3]) {
  const double c0 = static_cast<float>(c.x), c1 = static_cast<float>(c.y), c2 = static_cast<float>(c.z);
  Vec3 m;
  for (int j = 0; j < 3; ++j) m[j] = static_cast<float>(c0 * R[0][j] + c1 * R[1][j] + c2 * R[2][j] + t[j]);
  return m;
}

enum class ConsoleStatus : std::uint8_t {
  kOk,
  kTooNearEnd,  // option M: the first mutation within 10 aligned pairs of an end
  kNoFitAtoms,  // nothing to fit
  kNotFinite,   // the fit or a moved coordinate is not finite
};

struct ConsoleComparison {
  ConsoleStatus status = ConsoleStatus::kOk;
  std::string error;  // the cause when status is not kOk

  ChainPairResult alignment;         // the whole sequences (chain names empty)
  std::vector<ResiduePair> columns;  // every alignment column; fit_atoms set for the fit pairs
  std::vector<Mutation> mutations;   // notation and residues; no local fits
  // Fit atoms, as atom indexes of target and reference, in fit order.
  std::vector<std::uint32_t> fit_target_atoms, fit_reference_atoms;
  std::size_t aligned = 0;    // aligned residue pairs
  std::size_t identical = 0;  // aligned pairs with equal codes

  std::size_t fit_residues = 0;  // residue pairs of the fit
  ConsoleMotion motion;          // target onto reference
  float rmsd = 0.0f;             // RMSD line over the fit pairs
  bool rmsd_na = false;
  float mutated_rmsd = 0.0f;  // option M: over every mutated pair
  bool mutated_rmsd_na = false;
  std::vector<Vec3> moved;  // with keep_moved: every target atom moved

  Diagnostics diagnostics;  // in the order the program prints them, each with its Stage
};

ConsoleComparison CompareConsole(const Structure& target, const Structure& reference,
                                 const ConsoleOptions& options);

}  // namespace quorel
