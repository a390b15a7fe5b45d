/*
 * Checks how ReadPar fills the global tables epsilon and radhalf from the NONBONDED section of a
 * CHARMM-style parameter file. The fixture writes each text to a temporary file and reads it back,
 * and the tests compare whole tables, so a stray key fails as surely as a wrong value. ReadPar
 * adds to whatever the tables already hold, so a case that expects a fresh start has to reset them
 * first.
 */
#include "forcefield/parameter.h"

#include <gtest/gtest.h>

#include "model/globals.h"
#include "support/test_support.h"

using quorel_test::CaptureOutput;
using quorel_test::TempDir;

namespace {

// A cut-down parameter file in the CHARMM parameter layout.
const char* const kParameters = R"(* Small parameters for the reader tests
*

BONDS
CT1  C     250.0    1.490
C    0.0  -9.99  9.99   ! bond-like line outside the section

ANGLES
NH1  CT1  C      50.000   107.00

NONBONDED nbxmod  5 atom cdiel shift vatom vdistance vswitch -
cutnb 14.0 ctofnb 12.0 ctonnb 10.0 eps 1.0 e14fac 1.0 wmin 1.5
!
!atom  ignored    epsilon      Rmin/2   ignored   eps,1-4       Rmin/2,1-4

C      0.000000  -0.110000     2.000000 ! ALLOW   PEP POL ARO

CT1    0.000000  -0.020000     2.275000   0.000000  -0.010000     1.900000
	NH1    0.0  -0.20  1.85
NONBONDED
H      0.0   -0.046   0.2245
HBOND CUTHB 0.5
O      0.0   -0.12    1.70
NONBONDED
OT     0.0   -0.1521  1.7682
END
)";

class ReadParTest : public testing::Test {
 protected:
  void SetUp() override { quorel_test::ResetTables(); }
  void TearDown() override { quorel_test::ResetTables(); }
  bool Read(const std::string& text) { return ReadPar(dir.Write("par.prm", text)); }
  TempDir dir;
};

TEST_F(ReadParTest, ReadsTheNonbondedSectionOnly) {
  ASSERT_TRUE(Read(kParameters));
  // The option continuation line gives cutnb; the HBOND line is read once
  // more before it closes the section (it has no fourth token); O after
  // it is ignored; the second NONBONDED opens the section again.
  const TextHashMap<float> expectedEpsilon = {{"cutnb", 0.0f},  {"C", -0.11f},  {"CT1", -0.02f},
                                              {"NH1", -0.20f},  {"H", -0.046f}, {"HBOND", 0.5f},
                                              {"OT", -0.1521f}, {"END", 0.0f}};
  // Both tables get the same keys, because a line read in the section enters its first token in
  // each before the values are known. On the cutnb line the third token is the word ctofnb, so
  // epsilon stays 0 and the readable 12.0 after it is not reached. END is filed like a type, with
  // zeros.
  const TextHashMap<float> expectedRadhalf = {{"cutnb", 0.0f}, {"C", 2.0f},    {"CT1", 2.275f},
                                              {"NH1", 1.85f},  {"H", 0.2245f}, {"HBOND", 0.0f},
                                              {"OT", 1.7682f}, {"END", 0.0f}};
  EXPECT_EQ(epsilon, expectedEpsilon);
  EXPECT_EQ(radhalf, expectedRadhalf);
}

TEST_F(ReadParTest, ALineStopsAtItsFirstMissingOrUnreadableValue) {
  struct Case {
    const char* what;
    const char* line;
    float epsilon, radhalf;
  };
  // The third token is epsilon and the fourth radhalf; the second is passed over, as the 9 in the
  // fifth case shows, and so are tokens after the fourth.
  const Case cases[] = {
      {"type only", "X\n", 0.0f, 0.0f},
      {"no fourth token", "X 0.0 -0.5\n", -0.5f, 0.0f},
      {"unreadable epsilon", "X 0.0 abc 1.5\n", 0.0f, 0.0f},
      {"unreadable Rmin/2", "X 0.0 -0.5 abc\n", -0.5f, 0.0f},
      {"values as written, signs kept", "X 9 0.25 -1.5 7 7\n", 0.25f, -1.5f},
      {"last line without a line end", "X 0.0 -0.5 1.5", -0.5f, 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quorel_test::ResetTables();
    ASSERT_TRUE(Read(std::string("NONBONDED\n") + c.line));
    EXPECT_EQ(epsilon, (TextHashMap<float>{{"X", c.epsilon}}));
    EXPECT_EQ(radhalf, (TextHashMap<float>{{"X", c.radhalf}}));
  }
}

TEST_F(ReadParTest, LaterFilesAddAndOverwrite) {
  ASSERT_TRUE(Read("NONBONDED\nC 0.0 -0.11 2.0\nO 0.0 -0.12 1.7\n"));
  // The first line stands before NONBONDED, so its -9 and 9 must not reach C: an open section does
  // not carry over from the previous file. The unreadable epsilon leaves O with both its old
  // values instead of zeros.
  ASSERT_TRUE(Read("C 0.0 -9 9\nNONBONDED\nC 0.0 -0.2 1.9\nO 0.0 junk\n"));
  EXPECT_EQ(epsilon, (TextHashMap<float>{{"C", -0.2f}, {"O", -0.12f}}));
  EXPECT_EQ(radhalf, (TextHashMap<float>{{"C", 1.9f}, {"O", 1.7f}}));
}

TEST_F(ReadParTest, UnreadablePathIsReported) {
  epsilon["KEEP"] = 1.0f;
  // A directory is tried as well, since on Linux opening one for reading can succeed and only the
  // read fails.
  for (const std::string& path : {dir.File("absent.prm"), dir.path()}) {
    SCOPED_TRACE(path);
    bool ok = true;
    EXPECT_EQ(CaptureOutput([&] { ok = ReadPar(path); }), "Error in Opening " + path + "\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(epsilon, (TextHashMap<float>{{"KEEP", 1.0f}}));
    EXPECT_TRUE(radhalf.empty());
  }
}

}  // namespace
