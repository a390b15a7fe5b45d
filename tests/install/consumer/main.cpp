// Uses the installed toolkit (Quorel::quorel) as a program outside the
// tree would: reads a structure with its residue index, measures phi and
// psi, and rebuilds every next N from internal coordinates; then the
// engine's headers beside it. Exits 0 when every check holds, 1 otherwise.
//
//   quorel_consumer <structure.pdb> <ResAtom.inp>
#include <quorel/core/compare.h>
#include <quorel/core/dictionary.h>
#include <quorel/core/pdb_reader.h>
#include <quorel/core/torsion.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "geometry/internal.h"
#include "geometry/torsion.h"
#include "model/resatom.h"
#include "model/rescode.h"
#include "pdb/readpdb.h"

// As a user of both would write it: the toolkit's PhiPsi stays callable
// unqualified beside everything of the engine.
using namespace quorel;

namespace {

int failures = 0;

void Check(bool ok, const char* what, int residue) {
  if (ok) return;
  ++failures;
  std::printf("FAILED: %s (residue position %d)\n", what, residue);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: %s <structure.pdb> <ResAtom.inp>\n", argv[0]);
    return 2;
  }
  if (!ReadRes(argv[2])) return 1;
  AtomList atoms;
  ResIndex index;
  if (!ReadPDB(argv[1], atoms, index) || index.size() < 2) return 1;

  std::vector<float> torsions;
  PhiPsi(atoms, index, torsions);
  Check(torsions.size() == 2 * index.size(), "two angles per residue", -1);
  Check(torsions.front() == -60.0f && torsions.back() == 60.0f, "chain-end placeholders", -1);

  // N, CA, C of residue k and N of residue k + 1 give psi of residue k as
  // their dihedral; placing that N again from its internal coordinates
  // must give back where it was.
  const int n = static_cast<int>(index.size());
  for (int k = 0; k + 1 < n; ++k) {
    // The atom of a dictionary name within a residue, or no coordinates.
    const auto at = [&](int residue, const char* name) {
      const int first = index[residue];
      const int end = residue + 1 < n ? index[residue + 1] : static_cast<int>(atoms.size());
      const int offset = first < end ? FindResidueAtom2(atoms[first].resName, name) : -1;
      if (offset < 0 || first + offset >= end || atoms[first + offset].atomName != name)
        return std::vector<float>();
      return atoms[first + offset].coord;
    };
    const std::vector<float> N = at(k, "N"), CA = at(k, "CA"), C = at(k, "C");
    const std::vector<float> nextN = at(k + 1, "N");
    if (N.empty() || CA.empty() || C.empty() || nextN.empty()) {
      Check(false, "backbone atoms present", k);
      continue;
    }
    std::vector<float> internal, placed;
    Check(cartesian2internal(N, CA, C, nextN, internal), "cartesian2internal", k);
    Check(std::fabs(internal[0] - 1.33f) < 0.1f, "peptide bond length", k);
    Check(std::fabs(internal[2] - torsions[2 * k + 1]) < 0.01f, "psi as a dihedral", k);
    Check(internal2cartesian(N, CA, C, internal, placed), "internal2cartesian", k);
    for (int i = 0; i < 3; ++i) Check(std::fabs(placed[i] - nextN[i]) < 2e-3f, "round trip position", k);
  }
  // The engine through the installed <quorel/...> headers: the structure
  // against itself fits exactly.
  const Dictionary dictionary = Dictionary::Load(argv[2]);
  Diagnostics diagnostics;
  const Structure s = ReadPdb(argv[1], dictionary, BuildOptions{}, diagnostics);
  const Comparison c = Compare(s, s, CompareOptions{});
  Check(c.status == CompareStatus::kOk && c.rmsd < 1e-6, "engine self-comparison", 0);
  Check(c.aligned == static_cast<std::size_t>(n), "engine aligned pairs", 0);
  Check(BackboneTorsions(s).size() == s.residues.size(), "engine backbone torsions", 0);
  std::printf("%d residues, %d failed checks\n", n, failures);
  return failures == 0 ? 0 : 1;
}
