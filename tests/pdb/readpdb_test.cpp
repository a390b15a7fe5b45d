/*
 * Checks the indexed ReadPDB on real structures and on small made-up inputs. A read gives a flat
 * atom list, an index with the position of each residue's first atom, and the messages printed on
 * the way. Lines pass the filters first and then gather into a residue until the number, insertion
 * code or chain changes or a break record comes. The finished residue is written out in dictionary
 * order, with a warning for each missing heavy atom, so the results depend on the dictionary
 * loaded beforehand.
 */
#include "pdb/readpdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "model/rescode.h"
#include "support/test_support.h"

using quorel_test::AtomLine;
using quorel_test::CaptureOutput;
using quorel_test::DataPath;
using quorel_test::TempDir;

namespace {

struct Read {
  AtomList atoms;
  ResIndex index;
  std::string out;
  bool ok = false;
};

Read ReadText(const std::string& text) {
  TempDir dir;
  const std::string path = dir.Write("in.pdb", text);
  Read r;
  // CaptureOutput returns the printed text, so the result of ReadPDB has to leave the lambda
  // through r.
  r.out = CaptureOutput([&] { r.ok = ReadPDB(path, r.atoms, r.index); });
  return r;
}

Read ReadFile(const std::string& path) {
  Read r;
  r.out = CaptureOutput([&] { r.ok = ReadPDB(path, r.atoms, r.index); });
  return r;
}

std::vector<std::string> Names(const AtomList& atoms) {
  std::vector<std::string> names;
  for (const ResUnit& a : atoms) names.push_back(a.atomName);
  return names;
}

class ReadPDBTest : public testing::Test {
 protected:
  // The tables are global and other tests replace them, so they are loaded anew for each test.
  void SetUp() override { quorel_test::LoadShippedDictionary(); }
};

}  // namespace

TEST_F(ReadPDBTest, RealStructures) {
  struct Case {
    const char* file;
    std::size_t residues;
    std::set<char> chains;
    const char* sequence;  // "" when only the count is checked
  };
  // 1hpv has two chains with the same 99 residues, so its sequence stands here twice and the count
  // is 198.
  const Case cases[] = {
      {"pdb1ubi.pdb",
       76,
       {'A'},
       "MQIFVKTLTGKTITLEVEPSDTIENVKAKIQDKEGIPPDQQRLIFAGKQLEDGRTLSDYNIQKESTLHLVLRLRGG"},
      {"1hpv.pdb",
       198,
       {'A', 'B'},
       "PQITLWQRPLVTIKIGGQLKEALLDTGADDTVLEEMSLPGRWKPKMIGGIGGFIKVRQYDQILIEICGHKAIGTVLVGPTPVNIIGRNLLTQIGCTLNF"
       "PQITLWQRPLVTIKIGGQLKEALLDTGADDTVLEEMSLPGRWKPKMIGGIGGFIKVRQYDQILIEICGHKAIGTVLVGPTPVNIIGRNLLTQIGCTLNF"},
      {"pdb1ejg.pdb", 46, {'A'}, "TTCCPSIVARSNFNVCRLPGTPEALCATYTGCIIIPGATCPGDYAN"},
      {"pdb3o21.pdb", 1489, {'A', 'B', 'C', 'D'}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Read r = ReadFile(DataPath(c.file));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.index.size(), c.residues);
    std::set<char> chains;
    for (const ResUnit& a : r.atoms) chains.insert(a.chainID);
    EXPECT_EQ(chains, c.chains);
    EXPECT_TRUE(std::is_sorted(r.index.begin(), r.index.end()));
    // No residue without atoms, and each starts with the backbone N.
    for (std::size_t k = 0; k < r.index.size(); ++k) {
      // A residue ends where the next one begins; the last has no next entry and ends at the atom
      // count.
      const std::size_t end = k + 1 < r.index.size() ? r.index[k + 1] : r.atoms.size();
      ASSERT_LT(static_cast<std::size_t>(r.index[k]), end);
      EXPECT_EQ(r.atoms[r.index[k]].atomName, "N");
    }
    std::string seq;
    GetSeqStr(r.atoms, r.index, seq);
    if (*c.sequence != '\0') {
      EXPECT_EQ(seq, c.sequence);
    }
    // '?' stands for a name without a one-letter code. This also covers the structure whose
    // sequence is not spelled out.
    EXPECT_EQ(seq.find('?'), std::string::npos);
  }
}

TEST_F(ReadPDBTest, AlternateLocationsAndHydrogensOfCrambin) {
  const Read r = ReadFile(DataPath("pdb1ejg.pdb"));
  // The file carries hydrogens with an element column: all are dropped.
  for (const ResUnit& a : r.atoms) EXPECT_NE(a.atomName[0], 'H') << a.resSeq << " " << a.atomName;
  // Thr 1 N has locations A (16.885) and B (17.553): the first is kept.
  ASSERT_EQ(r.atoms[0].atomName, "N");
  EXPECT_FLOAT_EQ(r.atoms[0].coord[0], 16.885f);
  // Residue 22 is Pro in location A and Ser in B.
  EXPECT_EQ(r.atoms[r.index[21]].resName, "PRO");
  // The dropped B lines, Ser 22 among them, must not show up as an unknown residue or a missing
  // atom.
  EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
}

TEST_F(ReadPDBTest, DictionaryOrderAndNames) {
  const Read r =
      ReadText(AtomLine(1, "CB", "ALA", 'A', 1, 4, 5, 6) + AtomLine(2, "N", "ALA", 'A', 1, 1, 2, 3) +
               AtomLine(3, "O", "ALA", 'A', 1, 0, 0, 0) + AtomLine(4, "C", "ALA", 'A', 1, 0, 0, 0) +
               AtomLine(5, "CA", "ALA", 'A', 1, 0, 0, 0) + AtomLine(6, "N", "HIS", 'A', 2, 0, 0, 0) +
               AtomLine(7, "CD1", "ILE", 'A', 3, 0, 0, 0) + AtomLine(8, "CD1", "LEU", 'A', 4, 0, 0, 0) +
               AtomLine(9, "CD2", "LEU", 'A', 4, 0, 0, 0));
  // ALA fills positions 0 to 4, HIS 5, ILE 6, and LEU 7 and 8, so each start is the sum of the
  // atom counts before it.
  ASSERT_EQ(r.index, (ResIndex{0, 5, 6, 7}));
  // CB came first in the input and comes out fifth, behind the backbone. CD1 of ILE is stored
  // under its dictionary name CD.
  EXPECT_EQ(Names(r.atoms), (std::vector<std::string>{"N", "CA", "C", "O", "CB", "N", "CD", "CD1", "CD2"}));
  EXPECT_EQ(r.atoms[5].resName, "HSD");
  // The coordinates move with their atom: N was the second line of the input.
  EXPECT_EQ(r.atoms[0].coord, (std::vector<float>{1, 2, 3}));
}

TEST_F(ReadPDBTest, WarningsForUnknownResiduesAndMissingAtoms) {
  const std::string ala =
      AtomLine(1, "N", "ALA", 'A', 12, 0, 0, 0) + AtomLine(2, "CA", "ALA", 'A', 12, 0, 0, 0) +
      AtomLine(3, "C", "ALA", 'A', 12, 0, 0, 0) + AtomLine(4, "O", "ALA", 'A', 12, 0, 0, 0);
  const Read r =
      ReadText(ala + AtomLine(5, "C1", "ACE", 'A', 13, 0, 0, 0) + AtomLine(6, "N", "GLY", 'A', 14, 0, 0, 0) +
               AtomLine(7, "C1", "NME", 'A', 15, 0, 0, 0));
  // ACE, met between other residues, is printed with brackets and its number; NME, the last in the
  // file, without them. Missing hydrogens are not reported: the dictionary lists HA1 and HA2 for
  // GLY, and neither is in the input.
  EXPECT_EQ(r.out,
            "Warning : residue ALA 12 CB\n"
            "Warning: Egnore Unknown Residue [ACE] 13\n"
            "Warning : residue GLY 14 CA\n"
            "Warning : residue GLY 14 C\n"
            "Warning : residue GLY 14 O\n"
            "Warning: Egnore Unknown Residue NME\n");
  // Four atoms of ALA, then one of GLY; ACE and NME get no entry.
  EXPECT_EQ(r.index, (ResIndex{0, 4}));
  EXPECT_EQ(r.atoms.size(), 5u);
}

TEST_F(ReadPDBTest, ResidueBoundaries) {
  // 52 and 52A are two residues; so are equal number and code in two chains.
  const Read r = ReadText(
      AtomLine(1, "N", "GLY", 'A', 52, 0, 0, 0) + AtomLine(2, "N", "GLY", 'A', 52, 0, 0, 0, ' ', 'A') +
      AtomLine(3, "CA", "GLY", 'A', 53, 0, 0, 0) + AtomLine(4, "C", "GLY", 'B', 53, 0, 0, 0));
  // Each of the four atoms starts a residue: 52, 52A and 53 in chain A, then 53 in chain B.
  EXPECT_EQ(r.index, (ResIndex{0, 1, 2, 3}));
  EXPECT_EQ(Names(r.atoms), (std::vector<std::string>{"N", "N", "CA", "C"}));
}

TEST_F(ReadPDBTest, DroppedFirstLineDoesNotCloseAResidueTwice) {
  // The first line of residue 2 is a location B and of residue 3 a
  // hydrogen: neither may end the residue before it.
  const std::string gly1 =
      AtomLine(1, "N", "GLY", 'A', 1, 0, 0, 0) + AtomLine(2, "CA", "GLY", 'A', 1, 0, 0, 0) +
      AtomLine(3, "C", "GLY", 'A', 1, 0, 0, 0) + AtomLine(4, "O", "GLY", 'A', 1, 0, 0, 0);
  // The B line carries 9 as its coordinates, so it would be noticed if it were stored as N.
  const std::string gly2 =
      AtomLine(5, "N", "GLY", 'A', 2, 9, 9, 9, 'B') + AtomLine(6, "N", "GLY", 'A', 2, 0, 0, 0, 'A') +
      AtomLine(7, "CA", "GLY", 'A', 2, 0, 0, 0) + AtomLine(8, "C", "GLY", 'A', 2, 0, 0, 0) +
      AtomLine(9, "O", "GLY", 'A', 2, 0, 0, 0);
  const std::string gly3 = AtomLine(10, "H", "GLY", 'A', 3, 0, 0, 0, ' ', ' ', "H") +
                           AtomLine(11, "N", "GLY", 'A', 3, 0, 0, 0, ' ', ' ', "N") +
                           AtomLine(12, "CA", "GLY", 'A', 3, 0, 0, 0, ' ', ' ', "C") +
                           AtomLine(13, "C", "GLY", 'A', 3, 0, 0, 0, ' ', ' ', "C") +
                           AtomLine(14, "O", "GLY", 'A', 3, 0, 0, 0, ' ', ' ', "O");
  const Read r = ReadText(gly1 + gly2 + gly3);
  // No message and three entries four atoms apart mean that each residue was closed once, when it
  // was complete.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.index, (ResIndex{0, 4, 8}));
  EXPECT_EQ(r.atoms.size(), 12u);
  EXPECT_EQ(r.atoms[4].coord[0], 0.0f);
}

TEST_F(ReadPDBTest, LineFilters) {
  const std::string n = AtomLine(1, "N", "GLY", 'A', 1, 1, 0, 0);
  // The z field ends at column 54, so a line cut there still has its coordinates, while one cut at
  // 53 is dropped.
  const std::string exact54 = n.substr(0, 54) + "\n";
  const std::string short53 = AtomLine(2, "CA", "GLY", 'A', 1, 0, 0, 0).substr(0, 53) + "\n";
  std::string hetatm = AtomLine(3, "C", "GLY", 'A', 1, 0, 0, 0);
  hetatm.replace(0, 6, "HETATM");
  // HG (mercury) in columns 77-78 is not a hydrogen; lines without the
  // element column are not tested at all.
  const std::string mercury = AtomLine(4, "O", "GLY", 'A', 1, 0, 0, 0, ' ', ' ', "HG");
  const std::string noElement = AtomLine(5, "HN", "GLY", 'A', 1, 0, 0, 0);
  // Location 2 is dropped and 1 is kept: besides blank and A, 1 counts as a first location.
  const std::string altTwo = AtomLine(6, "HA1", "GLY", 'A', 1, 0, 0, 0, '2');
  const std::string altOne = AtomLine(7, "HA2", "GLY", 'A', 1, 0, 0, 0, '1');
  const Read r = ReadText(exact54 + short53 + hetatm + mercury + noElement + altTwo + altOne);
  EXPECT_EQ(Names(r.atoms), (std::vector<std::string>{"N", "O", "HN", "HA2"}));
  // The shortened CA and the HETATM C never reach the residue, so both are reported as missing.
  EXPECT_EQ(r.out, "Warning : residue GLY 1 CA\nWarning : residue GLY 1 C\n");
}

TEST_F(ReadPDBTest, NothingKept) {
  const Read r = ReadText("HEADER    nothing\nHETATM    1  O   HOH A   1       0.000   0.000   0.000\n");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.atoms.empty());
  EXPECT_TRUE(r.index.empty());
  // The message for the last residue is printed even though none was begun, so its name is empty.
  EXPECT_EQ(r.out, "Warning: Egnore Unknown Residue \n");
}

TEST_F(ReadPDBTest, KnownResidueWithoutDictionaryAtoms) {
  const Read r =
      ReadText(AtomLine(1, "N", "GLY", 'A', 1, 0, 0, 0) + AtomLine(2, "N", "GLY", 'A', 1, 0, 0, 0) +
               AtomLine(3, "XX", "ALA", 'A', 2, 0, 0, 0) + AtomLine(4, "N", "GLY", 'A', 3, 0, 0, 0));
  // ALA has no atom that the dictionary knows but still gets an entry: it starts at 1, and GLY 3
  // starts there too. The repeated N of GLY 1 is stored once.
  EXPECT_EQ(r.index, (ResIndex{0, 1, 1}));
  EXPECT_EQ(r.atoms.size(), 2u);
}

TEST_F(ReadPDBTest, FieldsAndLineEnds) {
  // CRLF ends, a last line without a line feed, signs and exponents.
  std::string a = AtomLine(1, "N", "GLY", 'A', -5, 0, 0, 0);
  // Offset 30 and 24 characters cover the three coordinate fields of 8 columns each.
  a.replace(30, 24, "  -1.5e1    +2.5    1e-3");
  // The text already ends in a line feed; the carriage return goes in front of it.
  a.insert(a.size() - 1, "\r");
  std::string b = AtomLine(2, "CA", "GLY", 'A', -5, 7, 8, 9);
  b.pop_back();
  const Read r = ReadText(a + b);
  ASSERT_EQ(r.atoms.size(), 2u);
  EXPECT_EQ(r.atoms[0].resSeq, -5);
  EXPECT_EQ(r.atoms[0].coord, (std::vector<float>{-15.0f, 2.5f, 0.001f}));
  EXPECT_EQ(r.atoms[1].coord, (std::vector<float>{7, 8, 9}));
}

TEST_F(ReadPDBTest, UnopenableFile) {
  TempDir dir;
  // A directory has to be reported in the same way as a file that does not exist.
  for (const std::string& path : {dir.File("missing.pdb"), dir.path()}) {
    Read r;
    r.out = CaptureOutput([&] { r.ok = ReadPDB(path, r.atoms, r.index); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, "Error in Opening " + path + "\n");
  }
}

// A plain TEST, since the fixture would load the dictionary that has to be absent here.
TEST(ReadPDBEmptyDictionary, EveryResidueUnknown) {
  quorel_test::ResetTables();
  const Read r =
      ReadText(AtomLine(1, "N", "GLY", 'A', 1, 0, 0, 0) + AtomLine(2, "N", "GLY", 'A', 2, 0, 0, 0));
  EXPECT_EQ(r.out, "Warning: Egnore Unknown Residue [GLY] 1\nWarning: Egnore Unknown Residue GLY\n");
  EXPECT_TRUE(r.atoms.empty());
}

TEST_F(ReadPDBTest, HybridResidueNumbersAndBreakRecords) {
  // A000 follows 9999; TER and MODEL records end a residue even when the
  // next one carries the same number and chain.
  std::string a = AtomLine(1, "N", "GLY", 'A', 9999, 0, 0, 0);
  std::string b = AtomLine(2, "N", "GLY", 'A', 1, 0, 0, 0);
  b.replace(22, 4, "A000");
  const Read r = ReadText(a + b + "TER\n" + AtomLine(3, "N", "GLY", 'A', 1, 0, 0, 0) + "MODEL        2\n" +
                          AtomLine(4, "N", "GLY", 'A', 1, 0, 0, 0));
  // The last two N lines agree in number and chain; the MODEL record between them makes them two
  // residues.
  ASSERT_EQ(r.index, (ResIndex{0, 1, 2, 3}));
  EXPECT_EQ(r.atoms[1].resSeq, 10000);
}

TEST_F(ReadPDBTest, EveryLineEndAndAByteOrderMark) {
  const std::string lines[] = {AtomLine(1, "N", "ALA", 'A', 1, 1, 2, 3),
                               AtomLine(2, "CA", "ALA", 'A', 1, 4, 5, 6)};
  // This reading is the baseline for the index, names and messages of the other forms.
  const Read lf = ReadText(lines[0] + "\n" + lines[1] + "\n");
  for (const std::string& text : {lines[0] + "\r" + lines[1] + "\r", lines[0] + "\r\n" + lines[1] + "\r\n",
                                  "\xEF\xBB\xBF" + lines[0] + "\n" + lines[1]}) {
    const Read r = ReadText(text);
    EXPECT_EQ(r.index, lf.index);
    EXPECT_EQ(Names(r.atoms), Names(lf.atoms));
    EXPECT_EQ(r.out, lf.out);
  }
  AtomList plain;
  TempDir dir;
  ASSERT_TRUE(ReadPDB(dir.Write("cr.pdb", lines[0] + "\r" + lines[1]), plain));
  EXPECT_EQ(plain.size(), 2u);
}
