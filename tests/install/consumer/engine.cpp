// Uses the installed engine alone (Quorel::engine): reads a gzipped mmCIF
// target and a PDB reference, compares them and checks the figures
// quorel-batch reports for the pair; the same target as PDB must give the
// same fit. Exits 0 when every check holds, 1 otherwise.
//
//   quorel_engine_consumer <ResAtom.inp> <target.cif.gz> <target.pdb> <reference.pdb>
#include <quorel/core/compare.h>
#include <quorel/core/dictionary.h>
#include <quorel/core/pdb_reader.h>
#include <quorel/formats/read.h>

#include <cmath>
#include <cstdio>

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (ok) return;
  ++failures;
  std::printf("FAILED: %s\n", what);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::printf("usage: %s <ResAtom.inp> <target.cif.gz> <target.pdb> <reference.pdb>\n", argv[0]);
    return 2;
  }
  const quorel::Dictionary dictionary = quorel::Dictionary::Load(argv[1]);
  quorel::Diagnostics diagnostics;
  // gzip inflated and mmCIF recognised by content.
  const quorel::InputText input = quorel::LoadInput(argv[2]);
  Check(input.gzipped && input.format == quorel::Format::kMmcif, "gzipped mmCIF recognised");
  const quorel::Structure cif = quorel::ParseInput(input, argv[2], dictionary, {}, diagnostics);
  const quorel::Structure pdb = quorel::ReadPdb(argv[3], dictionary, {}, diagnostics);
  const quorel::Structure reference = quorel::ReadStructure(argv[4], dictionary, {}, diagnostics);

  const quorel::Comparison m = quorel::Compare(cif, reference, quorel::CompareOptions{});
  Check(m.status == quorel::CompareStatus::kOk, "mmCIF comparison");
  Check(m.aligned == 99 && m.identical == 98, "mmCIF aligned and identical pairs");
  Check(m.fit_target_atoms.size() == 396, "mmCIF fit atoms");
  Check(m.mutations.size() == 1 && m.mutations.front().notation == "A:I50A", "mmCIF mutation");
  Check(std::fabs(m.rmsd - 0.3535486819144162) < 1e-12, "mmCIF RMSD");

  const quorel::Comparison p = quorel::Compare(pdb, reference, quorel::CompareOptions{});
  Check(p.rmsd == m.rmsd, "PDB and mmCIF RMSD");
  for (int i = 0; i < 3; ++i) {
    Check(p.motion.t[i] == m.motion.t[i], "PDB and mmCIF translation");
    for (int j = 0; j < 3; ++j) Check(p.motion.R.m[i][j] == m.motion.R.m[i][j], "PDB and mmCIF rotation");
  }
  std::printf("mmCIF RMSD %.6f, %d failed checks\n", m.rmsd, failures);
  return failures == 0 ? 0 : 1;
}
