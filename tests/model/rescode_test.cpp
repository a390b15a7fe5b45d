/*
 * Checks the conversion between three-letter residue names and one-letter codes, the sequence
 * string made from an atom list, and the residue and atom lookups. The index passed along with the
 * atoms holds the position of each residue's first atom, so a residue runs up to the next entry or
 * to the end of the list. Failed conversions print a message and return a placeholder, hence the
 * calls inside CaptureOutput.
 */
#include "model/rescode.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

using quorel_test::CaptureOutput;

TEST(AAname3to1, CodeTable) {
  const std::pair<const char*, char> cases[] = {{"ALA", 'A'}, {"HIS", 'H'}, {"HSD", 'H'}, {"HSE", 'H'},
                                                {"HSP", 'H'}, {"ASX", 'D'}, {"GLX", 'Q'}, {"TRP", 'W'},
                                                {"VAL", 'V'}, {"LYS", 'K'}, {"GLU", 'E'}, {"GLN", 'Q'}};
  for (const auto& [name, code] : cases) EXPECT_EQ(AAname3to1(name), code) << name;
}

TEST(AAname3to1, UnknownNamePrintsAndGivesQuestionMark) {
  char code = 0;
  const std::string out = CaptureOutput([&] { code = AAname3to1("ala"); });
  EXPECT_EQ(code, '?');
  EXPECT_EQ(out, "\nError in AAname3to1(): no residue name.\tala\n");
}

TEST(AAname1to3, CodeTable) {
  // HIS, HSD, HSE and HSP give 'H', but 'H' gives HSD, so the two conversions are not inverse.
  EXPECT_EQ(AAname1to3('H'), "HSD");
  EXPECT_EQ(AAname1to3('W'), "TRP");
  for (char c : {'B', 'X', 'a', '-'}) {
    std::string name;
    const std::string out = CaptureOutput([&] { name = AAname1to3(c); });
    EXPECT_EQ(name, "XXX");
    EXPECT_EQ(out, std::string("\nError in AAname1to3(): no residue name.\t") + c + "\n");
  }
}

namespace {

ResUnit Atom(const std::string& res, char chain, int seq, const std::string& name = "CA") {
  ResUnit a;
  a.resName = res;
  a.chainID = chain;
  a.resSeq = seq;
  a.atomName = name;
  a.coord = {0, 0, 0};
  return a;
}

}  // namespace

TEST(GetSeqStr, OneCodePerResidue) {
  const AtomList atoms = {Atom("ALA", 'A', 1), Atom("ALA", 'A', 1, "CB"), Atom("UNK", 'A', 2),
                          Atom("HSD", 'A', 3)};
  std::string seq = "stale";
  // ALA has two atoms but yields one letter, and the old content of seq is replaced.
  const std::string out = CaptureOutput([&] { GetSeqStr(atoms, {0, 2, 3}, seq); });
  EXPECT_EQ(seq, "A?H");
  EXPECT_EQ(out, "\nError in AAname3to1(): no residue name.\tUNK\n");
  GetSeqStr(atoms, {}, seq);
  EXPECT_EQ(seq, "");
}

TEST(GetSeqStr, ResidueWithoutAtomsGivesX) {
  const AtomList atoms = {Atom("ALA", 'A', 1), Atom("GLY", 'A', 3)};
  std::string seq;
  // Two equal entries leave residue 1 without atoms, and the last entry equals the atom count, so
  // residue 3 is empty too. Neither prints a message.
  const std::string out = CaptureOutput([&] { GetSeqStr(atoms, {0, 1, 1, 2}, seq); });
  EXPECT_EQ(seq, "AXGX");
  EXPECT_EQ(out, "");
}

TEST(GetIndex, FindsByChainAndNumber) {
  const AtomList atoms = {Atom("ALA", 'A', 10), Atom("GLY", 'A', 11), Atom("SER", 'B', 10)};
  EXPECT_EQ(GetIndex(atoms, {0, 1, 2}, 'B', 10), 2);
  int k = 0;
  const std::string out = CaptureOutput([&] { k = GetIndex(atoms, {0, 1, 2}, 'C', 10); });
  EXPECT_EQ(k, -1);
  EXPECT_EQ(out, "Error GetIndex  10C\n");
}

TEST(FindResidueAtom, LooksUpTheDictionary) {
  quorel_test::LoadDictionaryText("RES ALA N CA C O");
  EXPECT_EQ(FindResidueAtom("ALA", "CA"), 1);
  EXPECT_EQ(FindResidueAtom2("ALA", "O"), 3);
  // This form returns -1 for an unknown atom or residue, where FindResidueAtom ends the program.
  EXPECT_EQ(FindResidueAtom2("ALA", "OXT"), -1);
  EXPECT_EQ(FindResidueAtom2("GLY", "N"), -1);
}

TEST(FindResidueAtomDeathTest, MissingEntriesEndTheProgram) {
  quorel_test::LoadDictionaryText("RES ALA N CA C O");
  // The call runs in a child process, which exits with status 0 although the lookup failed.
  EXPECT_EXIT(FindResidueAtom("ALA", "OXT"), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(FindResidueAtom("GLY", "N"), testing::ExitedWithCode(0), "");
}
