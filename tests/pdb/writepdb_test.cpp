#include "pdb/writepdb.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include "pdb/readpdb.h"
#include "support/test_support.h"

using quorel_test::CaptureOutput;
using quorel_test::DataPath;
using quorel_test::ReadFile;
using quorel_test::TempDir;

namespace {

ResUnit Atom(const std::string& res, const std::string& name, float x = 0, float y = 0, float z = 0,
             char chain = 'A', int seq = 1) {
  ResUnit a;
  a.resName = res;
  a.atomName = name;
  a.chainID = chain;
  a.resSeq = seq;
  a.coord = {x, y, z};
  return a;
}

// Splits at newlines and drops them. A final newline adds no empty entry, so a line count cannot
// tell whether the text ends in one; FileLayout therefore checks the last character itself.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(OutputStdPDB, FileLayout) {
  TempDir dir;
  const std::string path = dir.File("out.pdb");
  ASSERT_TRUE(OutputStdPDB(
      {Atom("ALA", "CA", 1.5f, -2.25f, 10.0f), Atom("ALA", "N", -999.5f, 0, 0, 'B', -12)}, {0}, path));
  const std::vector<std::string> lines = Lines(ReadFile(path));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("REMARK The PDB FILE IS CREATED BY Quorel AT ", 0), 0u);
  EXPECT_EQ(lines[0].size(), std::string("REMARK The PDB FILE IS CREATED BY Quorel AT ").size() + 24);
  EXPECT_EQ(lines[1], "ATOM      0  CA  ALA A   1       1.500  -2.250  10.000");
  EXPECT_EQ(lines[2], "ATOM      1  N   ALA B -12    -999.500   0.000   0.000");
  EXPECT_EQ(lines[3], "TER ");
  EXPECT_EQ(ReadFile(path).back(), '\n');
}

TEST(OutputStdPDB, EmptyListGivesHeaderAndTer) {
  TempDir dir;
  ASSERT_TRUE(OutputStdPDB({}, {}, dir.File("e.pdb")));
  const std::vector<std::string> lines = Lines(ReadFile(dir.File("e.pdb")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "TER ");
}

TEST(OutputStdPDB, NamesBackToPdbNaming) {
  const AtomList atoms = {Atom("HSD", "CA"),  Atom("HSE", "CB"),  Atom("HSP", "N"),    Atom("ILE", "CD"),
                          Atom("ILE", "HD1"), Atom("LEU", "CD1"), Atom("LEU", "CD2"),  Atom("SER", "HG1"),
                          Atom("CYS", "HG1"), Atom("GLY", "HN"),  Atom("LEU", "HD11"), Atom("ARG", "HH12")};
  const std::vector<std::string> lines = Lines(*FormatPDB(atoms, true));
  // Renames depend on the residue: CD1 and CD2 change places in LEU, while ILE CD gains a 1. For
  // LEU HD11 two steps apply: the branch swap gives HD21, and the last digit moves to the front,
  // giving 1HD2.
  const char* expected[] = {" CA  HIS", " CB  HIS", " N   HIS", " CD1 ILE", "1HD1 ILE", " CD2 LEU",
                            " CD1 LEU", " HG  SER", " HG  CYS", " H   GLY", "1HD2 LEU", "2HH1 ARG"};
  for (std::size_t i = 0; i < atoms.size(); ++i) EXPECT_EQ(lines[i + 1].substr(12, 8), expected[i]) << i;

  // The plain writer keeps every name as stored.
  const std::vector<std::string> plain = Lines(*FormatPDB(atoms, false));
  EXPECT_EQ(plain[1].substr(12, 8), " CA  HSD");
  EXPECT_EQ(plain[11].substr(12, 8), "HD11 LEU");
  EXPECT_EQ(plain[10].substr(12, 8), " HN  GLY");
}

TEST(OutputStdPDB, SerialsAboveDecimalRangeKeepColumns) {
  // Serials run from 0 to 100001. Serial 99999 is the last in plain decimal; 100000 is written
  // A0000 and 100001 A0001, so five columns still hold them and the line keeps its 54 characters.
  AtomList atoms(100002, Atom("GLY", "CA"));
  const std::vector<std::string> lines = Lines(*FormatPDB(atoms, true));
  EXPECT_EQ(lines[100000].substr(6, 5), "99999");
  EXPECT_EQ(lines[100001].substr(6, 5), "A0000");
  EXPECT_EQ(lines[100002].substr(6, 5), "A0001");
  EXPECT_EQ(lines[100002].size(), 54u);
}

TEST(OutputStdPDB, FailuresReportFalseAndLeaveNothing) {
  TempDir dir;
  const std::string blocker = dir.Write("plain.txt", "keep");
  EXPECT_FALSE(OutputStdPDB({Atom("GLY", "CA")}, {0}, dir.File("no/such/dir/out.pdb")));
  EXPECT_FALSE(OutputStdPDB({Atom("GLY", "CA")}, {0}, blocker + "/out.pdb"));
  EXPECT_FALSE(OutputStdPDB({Atom("GLY", "CA")}, {0}, dir.path()));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
  // A device that refuses the data: written directly, and the failure seen.
  EXPECT_FALSE(OutputStdPDB({Atom("GLY", "CA")}, {0}, "/dev/full"));
  // Lists the whole directory, so a partly written or temporary file left there by a refused write
  // would show up beside plain.txt.
  EXPECT_EQ(quorel_test::Entries(dir.path()), std::set<std::string>{"plain.txt"});
  EXPECT_EQ(ReadFile(blocker), "keep");
}

TEST(OutputStdPDB, ReplacesAnExistingFileAndKeepsItsMode) {
  TempDir dir;
  // Much longer than the new text, so an overwrite that did not shorten the file would leave a
  // fourth line of x after TER.
  const std::string path = dir.Write("out.pdb", std::string(100000, 'x'));
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(OutputStdPDB({Atom("GLY", "CA")}, {0}, path));
  EXPECT_EQ(Lines(ReadFile(path)).size(), 3u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Writing through a link replaces the file it points to.
  const std::string link = dir.File("link.pdb");
  std::filesystem::create_symlink(path, link);
  ASSERT_TRUE(OutputStdPDB({Atom("GLY", "CA"), Atom("GLY", "C")}, {0}, link));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Lines(ReadFile(path)).size(), 4u);
}

TEST(OutputStdPDB, RoundTripThroughTheReader) {
  quorel_test::LoadShippedDictionary();
  for (const char* file : {"pdb1ubi.pdb", "1hpv.pdb", "pdb1ejg.pdb", "pdb3o21.pdb"}) {
    SCOPED_TRACE(file);
    AtomList atoms, again;
    ResIndex index, indexAgain;
    TempDir dir;
    const std::string path = dir.File("rt.pdb");
    // An ASSERT inside the lambda leaves only the lambda. If the write fails, the test goes on,
    // and the size check below stops it before the loop can index past the end of again.
    CaptureOutput([&] {
      ReadPDB(DataPath(file), atoms, index);
      ASSERT_TRUE(OutputStdPDB(atoms, index, path));
      ReadPDB(path, again, indexAgain);
    });
    EXPECT_EQ(indexAgain, index);
    ASSERT_EQ(again.size(), atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      ASSERT_EQ(again[i].atomName, atoms[i].atomName) << i;
      ASSERT_EQ(again[i].resName, atoms[i].resName) << i;
      ASSERT_EQ(again[i].resSeq, atoms[i].resSeq) << i;
      ASSERT_EQ(again[i].chainID, atoms[i].chainID) << i;
      ASSERT_EQ(again[i].iCode, atoms[i].iCode) << i;
      // Coordinates are written with three decimals, which moves a value by at most 0.0005; 0.001
      // leaves room for float rounding as well.
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(again[i].coord[k], atoms[i].coord[k], 0.001) << i;
    }
  }
}

TEST(OutputStdPDB, ResidueNumbersAboveDecimalRangeKeepColumns) {
  const AtomList atoms = {Atom("GLY", "CA", 0, 0, 0, 'A', 9999), Atom("GLY", "CA", 0, 0, 0, 'A', 10000),
                          Atom("GLY", "CA", 0, 0, 0, 'A', 1223056), Atom("GLY", "CA", 0, 0, 0, 'A', -999)};
  const std::vector<std::string> lines = Lines(*FormatPDB(atoms, true));
  // Four columns hold decimals up to 9999. From 10000 on, a letter and three base-36 digits are
  // used: A000 to ZZZZ cover 26 * 36^3 = 1213056 numbers, so 10000 + 1213056 = 1223056 is the
  // first in lower case, a000.
  const char* expected[] = {"9999", "A000", "a000", "-999"};
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    EXPECT_EQ(lines[i + 1].substr(22, 4), expected[i]);
    EXPECT_EQ(lines[i + 1].size(), 54u);
  }
}

// A value that its field cannot hold refuses the whole list: no text, no
// file, and an existing file stays as it was.
TEST(OutputStdPDB, RefusesValuesThatDoNotFitTheirField) {
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    ResUnit atom;
  };
  // A coordinate has eight columns and three decimals, so the printed form decides: -999.9996
  // prints as -1000.000, nine characters. Residue numbers end at zzzz, which is 1223056 + 1213056
  // - 1 = 2436111, one below the last case.
  const Case cases[] = {
      {"x of -1000", Atom("GLY", "CA", -1000, 0, 0)},
      {"y rounding to -1000.000", Atom("GLY", "CA", 0, -999.9996f, 0)},
      {"z rounding to 10000.000", Atom("GLY", "CA", 0, 0, 9999.9996f)},
      {"1e30", Atom("GLY", "CA", 1e30f, 0, 0)},
      {"nan", Atom("GLY", "CA", nan, 0, 0)},
      {"-inf", Atom("GLY", "CA", 0, -inf, 0)},
      {"residue -1000", Atom("GLY", "CA", 0, 0, 0, 'A', -1000)},
      {"residue beyond zzzz", Atom("GLY", "CA", 0, 0, 0, 'A', 2436112)},
  };
  TempDir dir;
  const std::string existing = dir.Write("old.pdb", "previous\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first atom fits, so a writer that gave up midway would leave its line behind.
    const AtomList atoms = {Atom("GLY", "N"), c.atom};
    EXPECT_FALSE(FormatPDB(atoms, true).has_value());
    EXPECT_FALSE(OutputStdPDB(atoms, {0}, dir.File("new.pdb")));
    EXPECT_FALSE(OutputPDB(atoms, {0}, existing));
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.pdb")));
    EXPECT_EQ(ReadFile(existing), "previous\n");
  }
  // The edges themselves fit.
  const std::vector<std::string> lines =
      Lines(*FormatPDB({Atom("GLY", "CA", -999.999f, 9999.999f, -999.9994f)}, true));
  // Three full fields stand side by side without a blank; -999.9994 fits because it rounds to
  // -999.999.
  EXPECT_EQ(lines[1].substr(30), "-999.9999999.999-999.999");
}

TEST(OutputStdPDB, DescriptorPathKeepsWhatItHeld) {
  TempDir dir;
  const std::string log = dir.Write("run.log", "report\n");
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(OutputStdPDB({Atom("GLY", "CA")}, {0}, "/dev/fd/" + std::to_string(fd)));
  ::close(fd);
  const std::vector<std::string> lines = Lines(ReadFile(log));
  // The earlier line plus header, atom and TER: the text was added after report. A file replaced
  // or cut to zero would have three lines.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "report");
  EXPECT_EQ(lines[3], "TER ");
}
