/*
 * Checks the text RMSD prints and the value it returns for paired residues of two structures.
 * Small residue tables are turned by Build into an atom list with a residue index, and Report runs
 * RMSD on them with the output captured. The coordinates are compared as they stand, with no
 * fitting first, so a shift of 1 gives an RMSD of 1. Atoms are paired by position within a residue
 * and must agree in name.
 */
#include "fit/rmsd.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

struct Atom {
  std::string name;
  float x, y, z;
};

struct Residue {
  std::string resName;
  int resSeq;
  std::vector<Atom> atoms;
};

// Residue i covers atoms index[i] up to, but not including, index[i + 1]; two backbones give 0, 4,
// 8.
struct Structure {
  AtomList atoms;
  ResIndex index;  // end-marked
};

Structure Build(const std::vector<Residue>& residues) {
  Structure s;
  for (const Residue& r : residues) {
    // The start is stored before the atoms are added, so an empty residue repeats it: sizes 0 and
    // 4 give 0, 0, 4.
    s.index.push_back(static_cast<std::int32_t>(s.atoms.size()));
    for (const Atom& a : r.atoms) {
      ResUnit u;
      u.chainID = 'A';
      u.resSeq = r.resSeq;
      u.resName = r.resName;
      u.atomName = a.name;
      u.coord = {a.x, a.y, a.z};
      s.atoms.push_back(u);
    }
  }
  s.index.push_back(static_cast<std::int32_t>(s.atoms.size()));
  return s;
}

std::vector<Atom> Backbone(float dx, const std::vector<std::string>& extra = {}) {
  std::vector<Atom> atoms = {
      {"N", 0 + dx, 0, 0}, {"CA", 1.5f + dx, 0, 0}, {"C", 2 + dx, 1, 0}, {"O", 2 + dx, 2, 0}};
  // Extra atoms follow the four backbone atoms, so they sit at position 4 and later.
  for (const std::string& name : extra) atoms.push_back({name, 50 + dx, 50, 50});
  return atoms;
}

// Runs RMSD with std::cout in the driver's fixed three-decimal format and
// restores the stream's format afterwards.
std::string Report(const Structure& tar, const std::vector<int>& tarRes, const Structure& ref,
                   const std::vector<int>& refRes, float* result, bool fixed3 = true) {
  // std::cout is shared by all tests in the program. Without the restore, a later test that relies
  // on the default format would read 1.500 instead of 1.5.
  const std::ios::fmtflags flags = std::cout.flags();
  const std::streamsize precision = std::cout.precision();
  if (fixed3) std::cout << std::fixed << std::setprecision(3);
  const std::string out = quorel_test::CaptureOutput(
      [&] { *result = RMSD(tar.atoms, tar.index, tarRes, ref.atoms, ref.index, refRes); });
  std::cout.flags(flags);
  std::cout.precision(precision);
  return out;
}

TEST(RMSD, ReportLines) {
  struct Case {
    std::string name;
    std::vector<Residue> tar;
    std::vector<Residue> ref;
    // Positions in the residue index, counted from 0, not resSeq: residue number 5 below is picked
    // with 0.
    std::vector<int> tarRes;
    std::vector<int> refRes;
    std::string printed;
    float result;
  };
  const std::vector<Residue> two = {{"ALA", 1, Backbone(0)}, {"GLY", 2, Backbone(3)}};
  const std::vector<Residue> twoShifted = {{"ALA", 1, Backbone(1)}, {"GLY", 2, Backbone(4)}};
  // pairs_by_position pairs shifts 3 with 1 and 0 with 4, so the squares 4 and 16 average 10, and
  // the root is 3.162. In mismatch_keeps_earlier_atoms N and CA give 9 + 16 over two atoms, root
  // 3.536; the pair ends at C, yet still counts as a residue. short_residue_ends_pair gives (4 +
  // 0.25) / 2, root 1.458. In fifth_atoms_never_looked_at, comparing CB with CG would print a
  // mismatch line.
  const std::vector<Case> cases = {
      {"empty_lists", two, two, {}, {}, "RMSD NA for 0 Aligned residues \n", 0.0f},
      {"lengths_differ", two, two, {0, 1, 0}, {0, 1, 0, 1}, "Error in RMSD data\n", 0.0f},
      {"identical", two, two, {0, 1}, {0, 1}, "RMSD 0.000 for 2 Aligned residues \n", 0.0f},
      {"shift_one_angstrom", twoShifted, two, {0, 1}, {0, 1}, "RMSD 1.000 for 2 Aligned residues \n", 1.0f},
      {"pairs_by_position",
       two,
       twoShifted,
       {1, 0},
       {0, 1},
       "RMSD 3.162 for 2 Aligned residues \n",
       3.1622777f},
      {"fifth_atoms_never_looked_at",
       {{"ALA", 5, Backbone(1, {"CB"})}},
       {{"SER", 6, Backbone(0, {"CG"})}},
       {0},
       {0},
       "RMSD 1.000 for 1 Aligned residues \n",
       1.0f},
      {"mismatch_keeps_earlier_atoms",
       {{"ALA", 12, {{"N", 3, 0, 0}, {"CA", 0, 4, 0}, {"C", 9, 9, 9}, {"O", 9, 9, 9}}}},
       {{"GLY", 7, {{"N", 0, 0, 0}, {"CA", 0, 0, 0}, {"CA", 0, 0, 0}, {"O", 0, 0, 0}}}},
       {0},
       {0},
       "Miss match ALA12 C <> GLY7 CA\nRMSD 3.536 for 1 Aligned residues \n",
       3.5355339f},
      {"short_residue_ends_pair",
       {{"GLY", 1, {{"N", 2, 0, 0}, {"CA", 2, 0, 0}}}},
       {{"GLY", 1, Backbone(0)}},
       {0},
       {0},
       "RMSD 1.458 for 1 Aligned residues \n",
       1.4577379f},
      {"empty_residue_still_counted",
       {{"ALA", 1, {}}, {"GLY", 2, Backbone(3)}},
       two,
       {0, 1},
       {0, 1},
       "RMSD 0.000 for 2 Aligned residues \n",
       0.0f},
      {"all_mismatch_at_first_atom",
       {{"ALA", -3, {{"CA", 0, 0, 0}}}, {"GLY", 40, {{"X", 0, 0, 0}}}},
       two,
       {0, 1},
       {0, 1},
       "Miss match ALA-3 CA <> ALA1 N\nMiss match GLY40 X <> GLY2 N\nRMSD NA for 0 Aligned "
       "residues \n",
       0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An RMSD cannot be negative, so -1 shows whether the 0 expected for the NA and error cases
    // was really assigned.
    float result = -1.0f;
    EXPECT_EQ(Report(Build(c.tar), c.tarRes, Build(c.ref), c.refRes, &result), c.printed);
    EXPECT_NEAR(result, c.result, 1e-6f);
  }
}

TEST(RMSD, AtomPositionsBeyondTheListEndThePair) {
  // The end mark claims four atoms; the list holds two.
  Structure tar = Build({{"ALA", 1, Backbone(1)}});
  // N and CA remain, each 1 away from its partner, so the mean is taken over two atoms.
  tar.atoms.resize(2);
  const Structure ref = Build({{"ALA", 1, Backbone(0)}});
  float result = -1.0f;
  EXPECT_EQ(Report(tar, {0}, ref, {0}, &result), "RMSD 1.000 for 1 Aligned residues \n");
  EXPECT_FLOAT_EQ(result, 1.0f);
}

TEST(RMSD, PrintsInTheStreamsCurrentFormat) {
  const Structure tar = Build({{"ALA", 1, Backbone(1.5f)}});
  const Structure ref = Build({{"ALA", 1, Backbone(0)}});
  float result = -1.0f;
  // Printing 1.5 and not 1.500 shows that RMSD sets no number format of its own.
  EXPECT_EQ(Report(tar, {0}, ref, {0}, &result, false), "RMSD 1.5 for 1 Aligned residues \n");
}

TEST(RMSD, MismatchLineStaysInOrderWithSolverOutput) {
  // The mismatch line is flushed at its end, so a C-library print that
  // follows it appears after it.
  const Structure tar = Build({{"ALA", 1, {{"CA", 0, 0, 0}}}});
  const Structure ref = Build({{"ALA", 1, Backbone(0)}});
  float result = -1.0f;
  const std::string out = quorel_test::CaptureOutput([&] {
    // Called directly, not through Report, so that the printf falls inside the same capture.
    RMSD(tar.atoms, tar.index, {0}, ref.atoms, ref.index, {0});
    std::printf("after\n");
  });
  EXPECT_EQ(out, "Miss match ALA1 CA <> ALA1 N\nRMSD NA for 0 Aligned residues \nafter\n");
  (void)result;
}

}  // namespace
