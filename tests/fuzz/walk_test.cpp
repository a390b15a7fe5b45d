/*
 * Checks that WalkAlignment turns two aligned texts into lists of paired and mutated residues, and
 * that it prints the matching report. Residues builds one-atom residues whose names correspond to
 * the letters, and CaptureOutput collects the report while the lambda stores the returned pairs.
 * The pair lists count residues from 0, whereas the report shows the residue numbers and chains
 * held in the atoms.
 */
#include "walk.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

using quorel_test::CaptureOutput;

namespace {

// One atom per residue, residue k numbered first + k.
struct Structure {
  AtomList atoms;
  // Holds only the residue starts, with no closing entry for the end of the last residue.
  ResIndex index;
};

Structure Residues(const std::vector<std::string>& names, char chain = 'A', int first = 1) {
  Structure s;
  for (std::size_t k = 0; k < names.size(); ++k) {
    s.index.push_back(static_cast<int>(s.atoms.size()));
    ResUnit a;
    a.resName = names[k];
    a.atomName = "N";
    a.chainID = chain;
    a.resSeq = first + static_cast<int>(k);
    a.coord = {0, 0, 0};
    s.atoms.push_back(a);
  }
  return s;
}

}  // namespace

TEST(WalkAlignment, PairsAcrossGaps) {
  const Structure t = Residues({"ALA", "CYS", "ASP", "GLU"});
  const Structure r = Residues({"ALA", "CYS", "LYS", "ASP", "PHE"});
  ResiduePairs pairs;
  const std::string out =
      CaptureOutput([&] { pairs = WalkAlignment("AC-DE", "ACKDF", t.atoms, t.index, r.atoms, r.index); });
  EXPECT_EQ(pairs.tarAlnRes, (std::vector<int>{0, 1, 2, 3}));
  // Column 2 has a gap in the target, so only the reference position moves on; D then pairs target
  // 2 with reference 3.
  EXPECT_EQ(pairs.refAlnRes, (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(pairs.tarMutRes, (std::vector<int>{3}));
  EXPECT_EQ(pairs.refMutRes, (std::vector<int>{4}));
  // Residues 3 and 4 of the lists appear as 4 and 5 because Residues numbers from 1 by default.
  EXPECT_EQ(out,
            "T> \nAC-DE\nR> \nACKDF\n\nNumber of Mutation 1\nDifference Residues:\n"
            "T: A 4 GLU  \nR: A 5 PHE  \n\n");
}

TEST(WalkAlignment, EqualSequencesAndEmptyTexts) {
  const Structure s = Residues({"ALA", "GLY", "SER"}, 'B', 101);
  ResiduePairs pairs;
  std::string out =
      CaptureOutput([&] { pairs = WalkAlignment("AGS", "AGS", s.atoms, s.index, s.atoms, s.index); });
  EXPECT_EQ(pairs.tarAlnRes, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(pairs.tarMutRes.empty());
  EXPECT_EQ(out, "T> \nAGS\nR> \nAGS\n\nNumber of Mutation 0\n");

  out = CaptureOutput([&] { pairs = WalkAlignment("", "", {}, {}, {}, {}); });
  EXPECT_TRUE(pairs.tarAlnRes.empty());
  // Empty texts still print both headings and the mutation count.
  EXPECT_EQ(out, "T> \n\nR> \n\n\nNumber of Mutation 0\n");
}

TEST(WalkAlignment, ReportUsesFileNumbersAndChains) {
  const Structure t = Residues({"ALA", "GLY", "ALA"}, 'B', 143);
  const Structure r = Residues({"ALA", "SER", "VAL"}, 'C', 43);
  ResiduePairs pairs;
  const std::string out =
      CaptureOutput([&] { pairs = WalkAlignment("AGA", "ASV", t.atoms, t.index, r.atoms, r.index); });
  // List positions 1 and 2 appear as 143 + 1 and 143 + 2 for the target, and as 43 + 1 and 43 + 2
  // for the reference.
  EXPECT_NE(out.find("\nNumber of Mutation 2\nDifference Residues:\nT: B 144 GLY  B 145 ALA  \n"
                     "R: C 44 SER  C 45 VAL  \n\n"),
            std::string::npos)
      << out;
}

TEST(WalkAlignment, UnknownCodesFacingEachOtherAreNoMutation) {
  const Structure s = Residues({"UNK"});
  ResiduePairs pairs;
  CaptureOutput([&] { pairs = WalkAlignment("?", "?", s.atoms, s.index, s.atoms, s.index); });
  // The column still counts as an aligned pair; only the mutation list stays empty.
  EXPECT_EQ(pairs.tarAlnRes.size(), 1u);
  EXPECT_TRUE(pairs.tarMutRes.empty());
}

TEST(WalkAlignment, ResidueWithoutAtomsIsNoPair) {
  // Target residue 1 holds no atom; its column is skipped, positions go on.
  Structure t = Residues({"ALA", "GLY", "SER"});
  t.atoms.erase(t.atoms.begin() + 1);
  // Residue 1 spans atom 1 to atom 1 and so is empty; residue 2 starts at the same atom, the
  // former atom 2.
  t.index = {0, 1, 1};
  const Structure r = Residues({"ALA", "SER", "SER"});
  ResiduePairs pairs;
  const std::string out =
      CaptureOutput([&] { pairs = WalkAlignment("AXS", "ASS", t.atoms, t.index, r.atoms, r.index); });
  // Column 1 holds X against S, but it gives neither a pair nor a mutation. Both positions still
  // advance past it, so the last column pairs 2 with 2.
  EXPECT_EQ(pairs.tarAlnRes, (std::vector<int>{0, 2}));
  EXPECT_EQ(pairs.refAlnRes, (std::vector<int>{0, 2}));
  EXPECT_TRUE(pairs.tarMutRes.empty());
  EXPECT_NE(out.find("Number of Mutation 0\n"), std::string::npos);
}
