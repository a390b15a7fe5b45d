/*
 * Checks how ReadTop turns the RESI and ATOM lines of a CHARMM-style topology file into the global
 * tables charges and atm2che, both keyed by residue name and atom name joined without a separator.
 * The residue part comes from the latest RESI line that gave a name, so the order of lines decides
 * the key. Successive reads add to the tables, which is why the fixture clears them around each
 * test.
 */
#include "forcefield/topology.h"

#include <gtest/gtest.h>

#include "model/globals.h"
#include "support/test_support.h"

using quorel_test::CaptureOutput;
using quorel_test::TempDir;

namespace {

// A cut-down topology file in the CHARMM residue-topology layout.
const char* const kTopology = R"(* Small topology for the reader tests
*
   31  1

MASS     1 H      1.00800 H ! polar H
MASS    20 C     12.01100 C ! carbonyl C
DECL -CA
DEFA FIRS NTER LAST CTER
AUTO ANGLES DIHE

RESI ALA          0.00
GROUP
ATOM N    NH1    -0.47  !     |
ATOM HN   H       0.31  !  HN-N
ATOM CA   CT1     0.07  !     |     HB1
GROUP
ATOM CB   CT3    -0.27
BOND CB CA  N  HN  N  CA
IC -C   CA   *N   HN    1.3551 126.4900  180.0000 115.4200  0.9996
DONOR HN N
ACCEPTOR O C

RESI GLY          0.00
ATOM N    NH1    -0.47
ATOM CA   CT2    -0.02
! a comment line
atom CA   XXX     9.99
resi LYS          1.00
ATOM C    C       0.51

PRES NTER         1.00 ! standard N-terminus
ATOM N    NH3    -0.30
END
)";

class ReadTopTest : public testing::Test {
 protected:
  void SetUp() override { quorel_test::ResetTables(); }
  void TearDown() override { quorel_test::ResetTables(); }
  bool Read(const std::string& text) { return ReadTop(dir.Write("top.rtf", text)); }
  TempDir dir;
};

TEST_F(ReadTopTest, FilesChargeAndTypeUnderResidueAndAtomName) {
  ASSERT_TRUE(Read(kTopology));
  // Only an upper-case RESI changes the residue part of the key. The atom after "resi LYS" is
  // therefore still filed under GLY, as GLYC with 0.51.
  const TextHashMap<float> expectedCharges = {{"ALAN", -0.47f},
                                              {"ALAHN", 0.31f},
                                              {"ALACA", 0.07f},
                                              {"ALACB", -0.27f},
                                              // Lower-case keywords are not read; PRES NTER overwrites GLY N.
                                              {"GLYN", -0.30f},
                                              {"GLYCA", -0.02f},
                                              {"GLYC", 0.51f}};
  const TextHashMap<std::string> expectedTypes = {{"ALAN", "NH1"},  {"ALAHN", "H"},  {"ALACA", "CT1"},
                                                  {"ALACB", "CT3"}, {"GLYN", "NH3"}, {"GLYCA", "CT2"},
                                                  {"GLYC", "C"}};
  EXPECT_EQ(charges, expectedCharges);
  EXPECT_EQ(atm2che, expectedTypes);
}

TEST_F(ReadTopTest, MissingTokensKeepThePreviousValues) {
  struct Case {
    const char* what;
    const char* text;
    TextHashMap<float> charges;
    TextHashMap<std::string> types;
  };
  // Type and charge fall back differently. A missing type reuses the one read last, so ALACA gets
  // NH1 from the line before. A missing or unreadable charge leaves what the key already holds,
  // 0.07 in the fifth case, or 0 for a new key, but not the -0.47 of the previous line. Before any
  // RESI line the residue part is empty and the key is just N.
  const Case cases[] = {
      {"atom before any residue", "ATOM N NH1 -0.47\n", {{"N", -0.47f}}, {{"N", "NH1"}}},
      {"residue line without a name",
       "RESI ALA\nRESI\nATOM CA CT1 0.07\n",
       {{"ALACA", 0.07f}},
       {{"ALACA", "CT1"}}},
      {"atom line without type and charge",
       "RESI ALA\nATOM N NH1 -0.47\nATOM CA\n",
       {{"ALAN", -0.47f}, {"ALACA", 0.0f}},
       {{"ALAN", "NH1"}, {"ALACA", "NH1"}}},
      {"atom line with an unreadable charge",
       "RESI ALA\nATOM CA CT1 x\n",
       {{"ALACA", 0.0f}},
       {{"ALACA", "CT1"}}},
      {"unreadable charge keeps an existing entry",
       "RESI ALA\nATOM CA CT1 0.07\nATOM CA CT2 ?\n",
       {{"ALACA", 0.07f}},
       {{"ALACA", "CT2"}}},
      {"last line without a line end", "RESI GLY\nATOM N NH1 -0.47", {{"GLYN", -0.47f}}, {{"GLYN", "NH1"}}},
      {"tabs and carriage returns",
       "RESI\tSER\r\n\tATOM OG  OH1 -0.66\r\n",
       {{"SEROG", -0.66f}},
       {{"SEROG", "OH1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Keys such as ALACA come back in several cases with other values, and the maps are compared
    // whole, so an entry left from the case before would fail the next one.
    quorel_test::ResetTables();
    ASSERT_TRUE(Read(c.text));
    EXPECT_EQ(charges, c.charges);
    EXPECT_EQ(atm2che, c.types);
  }
}

TEST_F(ReadTopTest, LaterFilesAddAndOverwrite) {
  ASSERT_TRUE(Read("RESI ALA\nATOM N NH1 -0.47\nATOM CA CT1 0.07\n"));
  // ALA is opened again with CA alone: ALACA changes from 0.07 to 0.10, while ALAN from the first
  // file has to survive.
  ASSERT_TRUE(Read("RESI ALA\nATOM CA CT2 0.10\nRESI GLY\nATOM N NH1 -0.40\n"));
  EXPECT_EQ(charges, (TextHashMap<float>{{"ALAN", -0.47f}, {"ALACA", 0.10f}, {"GLYN", -0.40f}}));
  EXPECT_EQ(atm2che["ALACA"], "CT2");
}

TEST_F(ReadTopTest, UnreadablePathIsReported) {
  // An entry made beforehand shows that a failed read neither clears the table nor adds to it.
  charges["KEEP"] = 1.0f;
  for (const std::string& path : {dir.File("absent.rtf"), dir.path()}) {
    SCOPED_TRACE(path);
    bool ok = true;
    EXPECT_EQ(CaptureOutput([&] { ok = ReadTop(path); }), "Error in Opening " + path + "\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(charges, (TextHashMap<float>{{"KEEP", 1.0f}}));
    EXPECT_TRUE(atm2che.empty());
  }
}

}  // namespace
