#include "core/pdb_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/name.h"
#include "core/pdb_text.h"

namespace quorel::pdbtext {
namespace {

// The engine's reading of a name as written: a leading digit moves to the
// end (of the name as held, cut to its capacity), lower case is raised.
TEST(PdbNames, EngineAtomNameMovesALeadingDigitAndRaisesCase) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"CA", "CA"},
      {"1", "1"},
      {"2H", "H2"},
      {"1HD1", "HD11"},
      {"1hd1", "HD11"},
      {"hg", "HG"},
      {"HD1", "HD1"},
      {"12345678", "2345671"},
      {"1abcdefg", "ABCDEF1"},
  };
  for (const auto& [written, read] : cases) EXPECT_EQ(EngineAtomName(written).view(), read) << written;
}

// Read from the four columns as they stand, every name is the one read
// from the same columns trimmed: blanks, digits, both cases, the bytes
// beside 'a'..'z' and 'A'..'Z', bytes from 0x80 and NUL, in every place.
TEST(PdbNames, EngineAtomNameOfColumnsIsTheTrimmedReading) {
  const char alphabet[] = {' ', '0', '9', '/', ':',    'a',    'z',    '`', '{',
                           'A', 'Z', '@', '[', '\x80', '\xe1', '\xff', '\0'};
  char f[4];
  for (const char a : alphabet)
    for (const char b : alphabet)
      for (const char c : alphabet)
        for (const char d : alphabet) {
          f[0] = a, f[1] = b, f[2] = c, f[3] = d;
          std::string_view t(f, 4);
          while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
          while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
          ASSERT_EQ(EngineAtomNameOfColumns(f), EngineAtomName(t)) << std::string(f, 4);
        }
}

// Names longer than the engine's short names hold are never renamed, and
// come back whole, even where their first bytes would match a rule.
TEST(PdbNames, LongNamesStayAsTheyAre) {
  const std::pair<std::string, std::string> cases[] = {
      {"LEU", "HD11XXXX"}, {"LEUXXXXX", "HD11"}, {"HISTIDINE", "CA"}, {"ALA", "HXXXXXXX"}};
  for (const auto& [res0, atom0] : cases) {
    std::string res = res0, atom = atom0;
    ToDictionaryNames(res, atom);
    EXPECT_EQ(res, res0);
    EXPECT_EQ(atom, atom0) << res0 << " " << atom0;
    std::string_view r, a;
    PdbNamesOf(res0, atom0, r, a);
    EXPECT_EQ(r, res0);
    EXPECT_EQ(a, atom0);
  }
  // Seven bytes still fit, so HIS rules apply to the whole name only.
  std::string res = "HISABCD", atom = "H";
  ToDictionaryNames(res, atom);
  EXPECT_EQ(res, "HISABCD");
  EXPECT_EQ(atom, "HN");
}

TEST(PdbNames, NulBytesAreNameBytes) {
  std::string res("HIS\0", 4), atom("H\0", 2);
  ToDictionaryNames(res, atom);
  EXPECT_EQ(res, std::string("HIS\0", 4));
  EXPECT_EQ(atom, std::string("H\0", 2));
}

TEST(PdbNames, RecordReaderNamesBothWays) {
  const std::string line = "ATOM      1 1HD1 LEU A   1      16.885  14.078   3.427";
  AtomFields f;
  ReadFields(line, true, f);
  EXPECT_EQ(f.atomName.view(), "HD21");  // 1HD1 -> HD11 -> the LEU delta swap
  EXPECT_EQ(f.resName.view(), "LEU");
  ReadFields(line, false, f);
  EXPECT_EQ(f.atomName.view(), "1HD1");
  ReadFields("ATOM      2  H   HIS A   2      16.885  14.078   3.427", true, f);
  EXPECT_EQ(f.atomName.view(), "HN");
  EXPECT_EQ(f.resName.view(), "HSD");
  EXPECT_EQ(f.resSeq, 2);
  ReadFields("ATOM      2  CA  HISBAA000      16.885  14.078   3.427", true, f);
  EXPECT_EQ(f.resName.view(), "HISB");
  EXPECT_EQ(f.chainID, 'A');
  EXPECT_EQ(f.resSeq, 10000);
}

TEST(ShortName, PushBackStopsWhenFull) {
  Name n("ABCDEF");
  n.push_back('G');
  EXPECT_EQ(n.view(), "ABCDEFG");
  n.push_back('H');
  EXPECT_EQ(n.view(), "ABCDEFG");
  EXPECT_EQ(n, Name("ABCDEFGH"));
  Name e;
  e.push_back('X');
  EXPECT_EQ(e, Name("X"));
  constexpr Name c = "CA";
  static_assert(c.size() == 2, "names are made when compiled");
}

}  // namespace
}  // namespace quorel::pdbtext
