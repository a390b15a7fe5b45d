/*
 * Runs one mixed input through three readers to show how they differ. ReadPDB and ReadPDB_charmm
 * without an index keep the atoms in file order, known residue or not, while ReadPDB_charmm with
 * an index keeps what the loaded dictionary lists. ReadPDB also renames atoms and residues; the
 * CHARMM forms leave names as written. The rest covers paths that cannot be opened and a file
 * written by OutputPDB and read back.
 */
#include <gtest/gtest.h>

#include "pdb/charmmpdb.h"
#include "pdb/readpdb.h"
#include "pdb/writepdb.h"
#include "support/test_support.h"

using quorel_test::AtomLine;
using quorel_test::CaptureOutput;
using quorel_test::TempDir;

namespace {

std::vector<std::string> Names(const AtomList& atoms) {
  std::vector<std::string> names;
  for (const ResUnit& a : atoms) names.push_back(a.atomName);
  return names;
}

// Unknown residue, hydrogen with element column, a B location, duplicate
// names, a four-character name, HIS and H.
const std::string kMixed =
    AtomLine(1, "C1", "LIG", 'A', 1, 0, 0, 0) + AtomLine(2, "H", "HIS", 'A', 2, 0, 0, 0, ' ', ' ', "H") +
    AtomLine(3, "CA", "HIS", 'A', 2, 0, 0, 0, 'B') + AtomLine(4, "CA", "HIS", 'A', 2, 1, 0, 0, 'A') +
    AtomLine(5, "CA", "HIS", 'A', 2, 2, 0, 0) + AtomLine(6, "HD11", "LEU", 'A', 3, 0, 0, 0) +
    AtomLine(7, "HN", "GLY", 'A', 4, 0, 0, 0);

}  // namespace

TEST(PlainReadPDB, EveryFirstLocationLineInFileOrder) {
  TempDir dir;
  const std::string path = dir.Write("m.pdb", kMixed);
  AtomList atoms;
  bool ok = false;
  const std::string out = CaptureOutput([&] { ok = ReadPDB(path, atoms); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, "");
  // Six of the seven lines remain: location B is dropped, while A and blank both pass, so CA
  // appears twice. H of HIS is renamed HN, and the four characters of HD11 are rotated to D11H.
  EXPECT_EQ(Names(atoms), (std::vector<std::string>{"C1", "HN", "CA", "CA", "D11H", "HN"}));
  EXPECT_EQ(atoms[1].resName, "HSD");
  EXPECT_EQ(atoms[0].resName, "LIG");
}

TEST(CharmmReadPDB, PlainFormKeepsNamesAsWritten) {
  TempDir dir;
  const std::string path = dir.Write("m.pdb", kMixed);
  AtomList atoms;
  EXPECT_TRUE(ReadPDB_charmm(path, atoms));
  EXPECT_EQ(Names(atoms), (std::vector<std::string>{"C1", "H", "CA", "CA", "HD11", "HN"}));
  EXPECT_EQ(atoms[1].resName, "HIS");
}

TEST(CharmmReadPDB, IndexedForm) {
  // The dictionary has no LIG, no ACE and no H for HIS: the two residues are reported, the H goes
  // without a message.
  quorel_test::LoadDictionaryText("RES HIS N CA RES GLY N CA HN RES LEU N HD11");
  TempDir dir;
  const std::string path = dir.Write(
      "m.pdb", kMixed + AtomLine(8, "N", "ACE", 'A', 5, 0, 0, 0) + AtomLine(9, "N", "GLY", 'A', 6, 0, 0, 0));
  AtomList atoms;
  ResIndex index;
  const std::string out = CaptureOutput([&] { EXPECT_TRUE(ReadPDB_charmm(path, atoms, index)); });
  // Unknown residues are named without a number, mid-file too; the
  // hydrogen with an element column is read like any other line.
  EXPECT_EQ(out,
            "Warning: Egnore Unknown Residue LIG\n"
            "Warning : residue HIS 2 N\n"
            "Warning : residue LEU 3 N\n"
            "Warning : residue GLY 4 N\n"
            "Warning : residue GLY 4 CA\n"
            "Warning: Egnore Unknown Residue ACE\n"
            "Warning : residue GLY 6 CA\n");
  // Unknown residues get no index entry; four residues with one atom each remain.
  EXPECT_EQ(index, (ResIndex{0, 1, 2, 3}));
  EXPECT_EQ(Names(atoms), (std::vector<std::string>{"CA", "HD11", "HN", "N"}));
  // x = 1 belongs to location A; the later line with a blank location and x = 2 does not replace
  // it.
  EXPECT_EQ(atoms[0].coord[0], 1.0f);
}

TEST(CharmmReadPDB, UnopenableFile) {
  AtomList atoms;
  ResIndex index;
  const std::string out = CaptureOutput([&] {
    EXPECT_FALSE(ReadPDB_charmm("/nonexistent/x.pdb", atoms));
    EXPECT_FALSE(ReadPDB_charmm("/nonexistent/x.pdb", atoms, index));
    EXPECT_FALSE(ReadPDB("/nonexistent/x.pdb", atoms));
  });
  EXPECT_EQ(out,
            "Error in Opening /nonexistent/x.pdb\nError in Opening /nonexistent/x.pdb\n"
            "Error in Opening /nonexistent/x.pdb\n");
}

TEST(OutputPDB, ReadsBackThroughTheCharmmReader) {
  const AtomList atoms = {[] {
    ResUnit a;
    a.resName = "LEU";
    a.atomName = "HD11";
    a.chainID = 'A';
    a.resSeq = 3;
    a.coord = {1, 2, 3};
    return a;
  }()};
  TempDir dir;
  ASSERT_TRUE(OutputPDB(atoms, {0}, dir.File("o.pdb")));
  AtomList back;
  // The CHARMM reader is needed here because ReadPDB would return HD11 as D11H.
  ASSERT_TRUE(ReadPDB_charmm(dir.File("o.pdb"), back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].atomName, "HD11");
  EXPECT_EQ(back[0].coord, atoms[0].coord);
  // The writer does not create the missing directory but returns false.
  EXPECT_FALSE(OutputPDB(atoms, {0}, dir.File("missing/o.pdb")));
}
