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

// The keys records are matched against, made by both ways of building a
// dictionary: each atom name as a name, one too long for a record's name
// as a key that no name read from a record equals.
TEST(Dictionary, AtomKeysMirrorTheAtomNames) {
  const Dictionary parsed = Dictionary::Parse("RES LIG C1 LONGNAME1 N");
  const Dictionary tables = Dictionary::FromTables({"LIG"}, {{"C1", "LONGNAME1", "N"}}, {{"LIG", 0}});
  for (const Dictionary* d : {&parsed, &tables}) {
    const std::vector<Name>& keys = d->atom_keys(0);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], Name("C1"));
    EXPECT_EQ(keys[2], Name("N"));
    EXPECT_NE(keys[1], Name("LONGNAME1"));  // cut to 7 bytes, as a record's name would be
    EXPECT_NE(keys[1], Name("LONGNAM"));
    EXPECT_EQ(d->key_position(0, Name("N")), 2);
    EXPECT_EQ(d->key_position(0, Name("LONGNAM")), -1);
  }
}

// The lookup by Name gives type_of's value: for names the lookup lacks or
// points past the types, for a name longer than a Name holds (whose cut
// form is another name), and in a dictionary of many types.
TEST(Dictionary, TypeOfNameAgreesWithTypeOf) {
  const Dictionary tables = Dictionary::FromTables({"ALA", "GLY", "LONGNAME1"}, {{"N"}, {"N"}, {"C1"}},
                                                   {{"ALA", 0}, {"HSD", 1}, {"BAD", 7}, {"LONGNAME1", 2}});
  for (const char* name : {"ALA", "GLY", "HSD", "BAD", "LONGNAME1", "LONGNAM", "XYZ", ""})
    EXPECT_EQ(tables.type_of_name(Name(name)), tables.type_of(Name(name).view())) << name;
  EXPECT_EQ(tables.type_of_name(Name("HSD")), 1);
  EXPECT_EQ(tables.type_of_name(Name("LONGNAME1")), -1);
  std::string text;
  for (int k = 0; k < 300; ++k) text += "RES R" + std::to_string(k) + " N\n";
  const Dictionary many = Dictionary::Parse(text);
  for (int k = 0; k < 300; ++k) EXPECT_EQ(many.type_of_name(Name("R" + std::to_string(k))), k);
  EXPECT_EQ(many.type_of_name(Name("R300")), -1);
  EXPECT_EQ(Dictionary().type_of_name(Name("ALA")), -1);
}

// A name listed twice under a type is found at its first place; the
// lookup table holds every key of a large type.
TEST(Dictionary, KeyPositionIsTheFirstOfEqualKeys) {
  std::string text = "RES BIG";
  for (int k = 0; k < 40; ++k) text += " A" + std::to_string(k);
  text += " A7 A39";
  const Dictionary d = Dictionary::Parse(text);
  ASSERT_EQ(d.atoms(0).size(), 42u);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(d.key_position(0, Name("A" + std::to_string(k))), k);
  EXPECT_EQ(d.key_position(0, Name("A40")), -1);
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
