/*
 * Checks the readers for single columns of an atom line, the translation of atom and residue
 * names, and the number formats of written lines. The C library serves as the reference: ReadFloat
 * must agree with strtod and FormatPDB with printf, on chosen edge cases and on random values. The
 * name tables are checked by going from PDB names to dictionary names and back.
 */
#include "pdb/pdbline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "pdb/hybrid36.h"
#include "pdb/writepdb.h"

using pdbline::ReadFloat;
using pdbline::ReadInt;

TEST(PdbFields, IntegersReadAsStrtolDoes) {
  // Blanks in front are skipped, reading stops at the first character that does not fit, and a
  // field without leading digits gives 0. The literal with the zero byte is split because \02
  // would be read as one octal escape.
  const std::pair<std::string, int> cases[] = {{"  12", 12},
                                               {" -12", -12},
                                               {"+7  ", 7},
                                               {"12A ", 12},
                                               {"    ", 0},
                                               {"abc1", 0},
                                               {"\t 42", 42},
                                               {"- 12", 0},
                                               {std::string("1\0"
                                                            "2 ",
                                                            4),
                                                1},
                                               {"9999", 9999}};
  for (const auto& [field, value] : cases) EXPECT_EQ(ReadInt(field), value) << '"' << field << '"';
}

TEST(PdbFields, FloatsMatchStrtodOnEveryForm) {
  const std::string fixed[] = {"  16.885", " -16.885", "   -0.000", "1e3     ", "  1.5e-2", "     nan",
                               "    -inf", "  0x1p-3", "   12.  ",  "    .5  ", "  abc   ", "        ",
                               " 1.2.3  ", "+3.25   ", "  1.5xyz",  "12345678", "-9999.99"};
  for (const std::string& field : fixed) {
    const float expected = static_cast<float>(std::strtod(field.c_str(), nullptr));
    const float got = ReadFloat(field);
    // NaN equals nothing and -0.0 equals 0.0, so both need a check of their own.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got)) << field;
    } else {
      EXPECT_EQ(got, expected) << field;
      EXPECT_EQ(std::signbit(got), std::signbit(expected)) << field;
    }
  }
  // Random fixed-decimal fields of every width the columns allow.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> value(-9999.0, 9999.0);
  for (int i = 0; i < 20000; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%8.*f", static_cast<int>(rng() % 6), value(rng) / (1 + rng() % 1000));
    // The printed text can be longer than the field: -1234.56789 has 11 characters, of which the
    // first 8 are kept.
    const std::string field(buf, 8);
    EXPECT_EQ(ReadFloat(field), static_cast<float>(std::strtod(field.c_str(), nullptr))) << field;
  }
}

TEST(PdbFields, AtomNameRules) {
  const std::string line = "ATOM      1 1HD1 LEU A   1      16.885  14.078   3.427";
  // The first of the four name characters moves to the end, so 1HD1 becomes HD11 and, below, HD11
  // becomes D11H. A leading blank drops out.
  EXPECT_EQ(pdbline::PdbAtomName(line), "HD11");
  EXPECT_EQ(pdbline::CharmmAtomName(line), "1HD1");
  const std::string v3 = "ATOM      1 HD11 LEU A   1      16.885  14.078   3.427";
  EXPECT_EQ(pdbline::PdbAtomName(v3), "D11H");
  EXPECT_EQ(pdbline::PdbAtomName("ATOM      1  CA  ALA A   1      16.885  14.078   3.427"), "CA");
  EXPECT_EQ(pdbline::PdbAtomName("ATOM      1  OXT ALA A   1      16.885  14.078   3.427"), "OXT");
}

TEST(PdbNames, TablesAreInverse) {
  struct Case {
    const char* res;
    const char* pdbAtom;
    const char* dictRes;
    const char* dictAtom;
  };
  // LEU swaps its two CD branches together with their hydrogens: HD11 becomes HD21.
  const Case cases[] = {
      {"ALA", "H", "ALA", "HN"},      {"SER", "HG", "SER", "HG1"},   {"CYS", "HG", "CYS", "HG1"},
      {"ILE", "CD1", "ILE", "CD"},    {"ILE", "HD11", "ILE", "HD1"}, {"ILE", "HD13", "ILE", "HD3"},
      {"LEU", "CD1", "LEU", "CD2"},   {"LEU", "CD2", "LEU", "CD1"},  {"LEU", "HD11", "LEU", "HD21"},
      {"LEU", "HD23", "LEU", "HD13"}, {"HIS", "CA", "HSD", "CA"},    {"HIS", "H", "HSD", "HN"},
      {"GLY", "CA", "GLY", "CA"}};
  for (const Case& c : cases) {
    std::string res = c.res, atom = c.pdbAtom;
    // Both arguments are changed in place, so the way back starts from the result of this call.
    pdbline::ToDictionaryNames(res, atom);
    EXPECT_EQ(res, c.dictRes) << c.res << " " << c.pdbAtom;
    EXPECT_EQ(atom, c.dictAtom) << c.res << " " << c.pdbAtom;
    pdbline::ToPdbNames(res, atom);
    EXPECT_EQ(res, c.res) << c.res << " " << c.pdbAtom;
    EXPECT_EQ(atom, c.pdbAtom) << c.res << " " << c.pdbAtom;
  }
  std::string res = "HSE", atom = "CA";
  // HSE also turns into HIS, which converts back to HSD, so HSE does not survive a round trip.
  pdbline::ToPdbNames(res, atom);
  EXPECT_EQ(res, "HIS");
}

TEST(Hybrid36, SerialColumns) {
  // Five columns here: A0000 = 100000, and a0000 follows 26 * 36^4 = 43670016 numbers later. Past
  // zzzzz the plain decimal is written although it is wider than the field.
  const std::pair<long, const char*> cases[] = {
      {0, "    0"},        {99999, "99999"},      {100000, "A0000"},   {100001, "A0001"},
      {100035, "A000Z"},   {100036, "A0010"},     {43770015, "ZZZZZ"}, {43770016, "a0000"},
      {87440031, "zzzzz"}, {87440032, "87440032"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(EncodeHybrid36Serial(n), text) << n;
}

TEST(FormatPDB, CoordinatesMatchPrintfRounding) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<float> value(-999.999f, 9999.999f);
  AtomList atoms(1);
  atoms[0].atomName = "CA";
  atoms[0].resName = "ALA";
  // Ties and signed zeros are the hard cases: 0.0625 lies exactly between 0.062 and 0.063, and
  // -0.0004 prints as -0.000.
  std::vector<float> samples = {0.0625f, -0.0625f,   0.0005f,    -0.0004f,  -0.0f,    1.0005f,
                                2.5e-4f, 9999.9994f, -999.9994f, 9999.999f, -999.999f};
  for (int i = 0; i < 30000; ++i) samples.push_back(value(rng) / static_cast<float>(1 + rng() % 100));
  for (float v : samples) {
    atoms[0].coord = {v, v, v};
    const std::string text = *FormatPDB(atoms, false);
    // The atom line is the second one in the text; x starts at its offset 30.
    const std::string line = text.substr(text.find('\n') + 1);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%8.3f", static_cast<double>(v));
    ASSERT_EQ(line.substr(30, std::string(expected).size()), expected) << v;
  }
}
