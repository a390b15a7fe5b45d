#include "core/dictionary.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "support/test_support.h"

namespace quorel {
namespace {

TEST(Dictionary, ParsesTypesInOrder) {
  const Dictionary d = Dictionary::Parse("RES ALA\nN CA C O CB\nRES GLY N CA C O\n");
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d.type_of("ALA"), 0);
  EXPECT_EQ(d.type_of("GLY"), 1);
  EXPECT_EQ(d.type_of("XYZ"), -1);
  EXPECT_EQ(d.atoms(0).size(), 5u);
  EXPECT_EQ(d.atom_position(0, "CB"), 4);
  EXPECT_EQ(d.atom_position(1, "CB"), -1);
}

TEST(Dictionary, TokensBeforeTheFirstTypeJoinIt) {
  const Dictionary d = Dictionary::Parse("N CA RES ALA C O");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d.atoms(0), (std::vector<std::string>{"N", "CA", "C", "O"}));
}

TEST(Dictionary, ShippedFileLoads) {
  const Dictionary d = Dictionary::Load(QUOREL_DICTIONARY);
  EXPECT_GE(d.size(), 20u);
  EXPECT_GE(d.type_of("HSD"), 0);
}

TEST(Dictionary, MissingFileAndDirectoryThrow) {
  EXPECT_THROW(Dictionary::Load("/nonexistent/ResAtom.inp"), FileError);
  EXPECT_THROW(Dictionary::Load(QUOREL_TEST_DATA), FileError);
}

// Type numbers are 16-bit where the console program keeps them: a larger
// dictionary is refused, not cut.
TEST(Dictionary, AtMost32767Types) {
  const auto types = [](int n) {
    std::string text;
    for (int k = 0; k < n; ++k) text += "RES R" + std::to_string(k) + "\nN CA\n";
    return text;
  };
  const Dictionary d = Dictionary::Parse(types(32767));
  ASSERT_EQ(d.size(), 32767u);
  EXPECT_EQ(d.type_of("R32766"), 32766);
  EXPECT_EQ(d.atoms(32766).size(), 2u);

  const quorel_test::TempDir dir;
  const std::string path = dir.Write("ResAtom.inp", types(32768));
  try {
    Dictionary::Load(path);
    ADD_FAILURE() << "loaded";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "dictionary: more than 32767 residue types");
  }
}

}  // namespace
}  // namespace quorel
