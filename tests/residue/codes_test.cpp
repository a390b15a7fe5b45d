/*
 * Checks the mapping from residue names to one-letter codes against a written-out list of the
 * twenty standard names, some variants, and names that must give '?'. The last test runs
 * OneLetterOf and OneLetterCode over the three-letter names and demands the answer of
 * OneLetterOfResidue. That shows agreement only, so the letters themselves rest on the first two
 * tests.
 */
#include "residue/codes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/structure.h"
#include "model/rescode.h"

namespace {

constexpr std::pair<const char*, char> kStandard[] = {
    {"ALA", 'A'}, {"ARG", 'R'}, {"ASN", 'N'}, {"ASP", 'D'}, {"CYS", 'C'}, {"GLN", 'Q'}, {"GLU", 'E'},
    {"GLY", 'G'}, {"HIS", 'H'}, {"ILE", 'I'}, {"LEU", 'L'}, {"LYS", 'K'}, {"MET", 'M'}, {"PHE", 'F'},
    {"PRO", 'P'}, {"SER", 'S'}, {"THR", 'T'}, {"TRP", 'W'}, {"TYR", 'Y'}, {"VAL", 'V'}};

}  // namespace

TEST(OneLetterOfResidue, StandardNamesAndTheirVariants) {
  for (const auto& [name, code] : kStandard) EXPECT_EQ(quorel::OneLetterOfResidue(name), code) << name;
  for (const char* his : {"HSD", "HSE", "HSP"}) EXPECT_EQ(quorel::OneLetterOfResidue(his), 'H') << his;
  // The two ambiguous names resolve differently: ASX to the letter of the acid, GLX to that of the
  // amide.
  EXPECT_EQ(quorel::OneLetterOfResidue("ASX"), 'D');
  EXPECT_EQ(quorel::OneLetterOfResidue("GLX"), 'Q');
}

TEST(OneLetterOfResidue, OnlyTheWholeNameInUpperCaseCounts) {
  for (const std::string name : {"", "ala", "Ala", "AL", "ALAA", "ALA ", " ALA", "MSE", "HOH", "UNK"})
    EXPECT_EQ(quorel::OneLetterOfResidue(name), '?') << '"' << name << '"';
  // The explicit length keeps the null byte; the literal alone would stop there and test plain
  // "ALA".
  EXPECT_EQ(quorel::OneLetterOfResidue(std::string("ALA\0", 4)), '?');
}

// The toolkit and the engine give the one table's answer for every name
// of up to three letters A-Z (and a few others).
TEST(OneLetterOfResidue, ToolkitAndEngineForwardToIt) {
  // Overwritten in place for the 26 * 26 * 26 = 17576 names; ASSERT stops at the first mismatch.
  std::string name(3, 'A');
  for (char a = 'A'; a <= 'Z'; ++a)
    for (char b = 'A'; b <= 'Z'; ++b)
      for (char c = 'A'; c <= 'Z'; ++c) {
        name[0] = a;
        name[1] = b;
        name[2] = c;
        const char code = quorel::OneLetterOfResidue(name);
        ASSERT_EQ(OneLetterOf(name), code) << name;
        ASSERT_EQ(quorel::OneLetterCode(name), code) << name;
      }
  for (const std::string other : {"", "H", "HS", "HSDX"}) {
    EXPECT_EQ(OneLetterOf(other), '?') << other;
    EXPECT_EQ(quorel::OneLetterCode(other), '?') << other;
  }
}
