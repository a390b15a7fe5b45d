/*
 * Checks the trimming of blanks and the loading of the residue dictionary into global tables. The
 * dictionary text is taken word by word: RES and the name after it open a residue, and the words
 * that follow become its atoms. The tables lead from residue name to number and back, and from
 * number to the atom list and the atom positions. They outlive a single test, so the ReadRes tests
 * load or reset them first.
 */
#include "model/resatom.h"

#include <gtest/gtest.h>

#include <map>

#include "model/globals.h"
#include "support/test_support.h"

using quorel_test::CaptureOutput;
using quorel_test::LoadDictionaryText;
using quorel_test::ResetTables;
using quorel_test::TempDir;

TEST(Trim, RemovesOnlySpaces) {
  EXPECT_EQ(trim("  CA "), "CA");
  EXPECT_EQ(trim("\tCA"), "\tCA");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(" C A "), "C A");
}

TEST(ReadRes, TwoResidues) {
  // Line breaks count as blanks: the atoms of GLY stand on the line after its RES.
  LoadDictionaryText("RES ALA N CA C O CB\nRES GLY\n N CA C O\n");
  EXPECT_EQ(res2num.at("ALA"), 0);
  EXPECT_EQ(res2num.at("GLY"), 1);
  EXPECT_EQ(num2res, (std::vector<std::string>{"ALA", "GLY"}));
  ASSERT_EQ(stdname.size(), 2u);
  EXPECT_EQ(stdname[0], (std::vector<std::string>{"N", "CA", "C", "O", "CB"}));
  EXPECT_EQ(stdname[1], (std::vector<std::string>{"N", "CA", "C", "O"}));
  EXPECT_EQ(res2atm2num[0], (std::map<std::string, int>{{"N", 0}, {"CA", 1}, {"C", 2}, {"O", 3}, {"CB", 4}}));
}

TEST(ReadRes, RepeatsAndStrayTokens) {
  LoadDictionaryText("RES X A B A");
  EXPECT_EQ(stdname[0], (std::vector<std::string>{"A", "B", "A"}));
  // The list keeps both A entries, but the map holds the last position, 2 rather than 0.
  EXPECT_EQ(res2atm2num[0], (std::map<std::string, int>{{"A", 2}, {"B", 1}}));

  // Atoms ahead of the first RES land in slot 0, which ALA then shares.
  LoadDictionaryText("N CA RES ALA C O");
  EXPECT_EQ(num2res, (std::vector<std::string>{"ALA"}));
  EXPECT_EQ(stdname[0], (std::vector<std::string>{"N", "CA", "C", "O"}));

  LoadDictionaryText("RES ALA N RES GLY N RES SER N RES ALA CA");
  // A repeated name gets a slot of its own, and the lookup by name points at the last one.
  EXPECT_EQ(res2num.at("ALA"), 3);
  EXPECT_EQ(num2res[0], "ALA");
  EXPECT_EQ(num2res[3], "ALA");
  EXPECT_EQ(stdname.size(), 4u);
}

TEST(ReadRes, EmptyFileAndNoResidue) {
  LoadDictionaryText("");
  // Even an empty file leaves one empty slot in the atom tables, while the name tables stay empty.
  EXPECT_EQ(stdname.size(), 1u);
  EXPECT_TRUE(stdname[0].empty());
  EXPECT_EQ(res2atm2num.size(), 1u);
  EXPECT_TRUE(res2num.empty());
  EXPECT_TRUE(num2res.empty());

  LoadDictionaryText("N CA C");
  EXPECT_EQ(stdname[0].size(), 3u);
  EXPECT_TRUE(res2num.empty());
}

TEST(ReadRes, SecondCallFindsTablesLoaded) {
  LoadDictionaryText("RES ALA N CA");
  TempDir dir;
  const std::string other = dir.Write("other.inp", "RES GLY N");
  // false here means that the tables were already filled; the other file leaves no trace in them.
  EXPECT_FALSE(ReadRes(other));
  EXPECT_EQ(num2res, (std::vector<std::string>{"ALA"}));
}

TEST(ReadRes, UnopenablePathIsReported) {
  ResetTables();
  TempDir dir;
  for (const std::string& path : {dir.File("missing.inp"), dir.path()}) {
    const std::string out = CaptureOutput([&] { EXPECT_FALSE(ReadRes(path)); });
    EXPECT_EQ(out, "Error in Opening " + path + "\n");
    EXPECT_TRUE(stdname.empty());
  }
}

TEST(ShippedDictionary, EveryTypeStartsWithTheBackbone) {
  quorel_test::LoadShippedDictionary();
  const std::vector<std::string> expected = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY",
                                             "HSD", "HSE", "HSP", "ILE", "LEU", "LYS", "MET", "PHE",
                                             "PRO", "SER", "THR", "TRP", "TYR", "VAL"};
  EXPECT_EQ(num2res, expected);
  for (std::size_t k = 0; k < stdname.size(); ++k) {
    ASSERT_GE(stdname[k].size(), 4u) << num2res[k];
    EXPECT_EQ(std::vector<std::string>(stdname[k].begin(), stdname[k].begin() + 4),
              (std::vector<std::string>{"N", "CA", "C", "O"}))
        << num2res[k];
  }
  EXPECT_EQ(res2num.count("HIS"), 0u);
  const auto& ile = stdname[static_cast<std::size_t>(res2num.at("ILE"))];
  EXPECT_EQ(std::vector<std::string>(ile.begin() + 4, ile.begin() + 8),
            (std::vector<std::string>{"CB", "CG1", "CG2", "CD"}));
  const auto& pro = res2atm2num[static_cast<std::size_t>(res2num.at("PRO"))];
  EXPECT_EQ(pro.count("HN"), 0u);
  const auto& gly = res2atm2num[static_cast<std::size_t>(res2num.at("GLY"))];
  // Each count is 0 or 1, so a sum of 2 means that both hydrogens are listed.
  EXPECT_EQ(gly.count("HA1") + gly.count("HA2"), 2u);
}
