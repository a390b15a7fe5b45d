// The executable as users run it: banner, usage, exit statuses, and the
// dictionary found beside the executable from any working directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/test_support.h"

using quorel_test::DataPath;
using quorel_test::ProgramResult;
using quorel_test::ReadFile;
using quorel_test::RunProgram;
using quorel_test::TempDir;

namespace {

// Runs the built program and compares what it prints with fixed text or golden files, mostly byte
// for byte. The first tests cover the banner, the usage text and the search for the dictionary,
// the later ones complete runs with and without option M. Exit status 1 stands for a finished
// comparison here; the usage text and the refusal of an overlong path end with 0. A change to the
// wording of the report must be carried over to these constants and to the golden files.
const std::string kBanner =
    "\n-----------------------------------------------------\n"
    " Quorel: Protein Sequence-Structure Alignment Program\n"
    "                      V  1.0\n"
    "-----------------------------------------------------\n\n";

const std::string kUsage =
    "Error input!\n"
    "Usage: Quorel [target pdb] [reference pdb] [aligned target pdb] [option M]\n"
    "option M is used for measuring mutated residue RMSD.\n"
    "\n"
    "If you have more questions, please contact the Quorel maintainers (see README.md, section "
    "\"Support\")\n\n";

}  // namespace

TEST(Program, UsageWithFewerThanThreeArguments) {
  // The first element fixes the list's type as vectors of strings, and the two braced lists after
  // it are converted to that type. They stand for zero, one and two arguments.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"a.pdb"}, {"a.pdb", "b.pdb"}}) {
    const ProgramResult r = RunProgram(QUOREL_BINARY, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + kUsage);
  }
}

TEST(Program, FindsItsDictionaryFromAnyDirectoryAndThroughALink) {
  TempDir dir;
  const std::string link = dir.File("quorel-link");
  // Beside the link there is no dat directory, so the program has to follow the link to the real
  // executable to find its dictionary.
  std::filesystem::create_symlink(QUOREL_BINARY, link);
  const std::string ubi = DataPath("pdb1ubi.pdb");
  for (const std::string& program : {std::string(QUOREL_BINARY), link}) {
    const ProgramResult r = RunProgram(program, {ubi, ubi, dir.File("out.pdb")}, dir.path());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("Error in Opening"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("RMSD 0.000 for 76 Aligned residues \n"), std::string::npos) << r.out;
  }
}

TEST(Program, GoldenReportAndOutputFile) {
  // The shipped example pair; the file is compared without its REMARK
  // line, which carries the time of the run.
  const std::string golden = DataPath("golden/");
  struct Case {
    std::vector<std::string> extra;
    const char* report;
    const char* file;
  };
  for (const Case& c :
       {Case{{}, "run.out", "aligned.golden"}, Case{{"M"}, "run_M.out", "aligned_M.golden"}}) {
    TempDir dir;
    // The inputs are named relative to the golden directory, where the program is run. The output
    // path differs from run to run, which the comparison allows because a successful report does
    // not name it.
    std::vector<std::string> args = {"target.pdb", "reference.pdb", dir.File("out.pdb")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProgramResult r = RunProgram(QUOREL_BINARY, args, golden);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, ReadFile(golden + c.report));
    const std::string written = ReadFile(dir.File("out.pdb"));
    ASSERT_EQ(written.rfind("REMARK The PDB FILE IS CREATED BY Quorel AT ", 0), 0u);
    EXPECT_EQ(written.substr(written.find('\n') + 1), ReadFile(golden + c.file));
  }
}

// The first letter decides: Mutant switches the option on, while m, -M and x give the plain
// report. A fifth argument changes nothing.
TEST(Program, OptionMIsAnUpperCaseM) {
  const std::string golden = DataPath("golden/");
  TempDir dir;
  for (const char* word : {"m", "-M", "x"}) {
    const ProgramResult r =
        RunProgram(QUOREL_BINARY, {"target.pdb", "reference.pdb", dir.File("o.pdb"), word}, golden);
    EXPECT_EQ(r.out, ReadFile(golden + "run.out")) << word;
  }
  const ProgramResult r = RunProgram(
      QUOREL_BINARY, {"target.pdb", "reference.pdb", dir.File("o.pdb"), "Mutant", "extra"}, golden);
  EXPECT_EQ(r.out, ReadFile(golden + "run_M.out"));
}

TEST(Program, ExecutablePathFillingTheLinkBuffer) {
  // /proc/self/exe is read into 1024 bytes: a path of 1024 bytes may be
  // cut and is refused, one of 1023 is used.
  for (const std::size_t length : {std::size_t{1024}, std::size_t{1023}}) {
    TempDir dir;
    std::string path = dir.path();
    const std::string name = "/Quorel";
    // Adds directories until the whole path has the wanted length; names of up to 200 characters
    // stay below the usual limit of 255. For length 1024 and a start of 17 characters, four names
    // of 200 bring the path to 821, room is then 195, and the last name makes it 1017, to which
    // /Quorel adds 7.
    while (path.size() + name.size() < length) {
      const std::size_t room = length - name.size() - path.size() - 1;
      path += "/" + std::string(std::min<std::size_t>(room, 200), 'd');
      if (room <= 200) break;
    }
    std::filesystem::create_directories(path);
    path += name;
    ASSERT_EQ(path.size(), length);
    std::filesystem::copy_file(QUOREL_BINARY, path);
    // The three files do not exist; they are there to get past the usage text.
    const ProgramResult r = RunProgram(path, {"a.pdb", "b.pdb", "c.pdb"});
    if (length == 1024) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, kBanner + "Error in finding executive directory!\n");
    } else {
      // No dictionary lies beside this copy, so the error message spells out the directory the
      // program derived and shows that nothing of it was cut off.
      EXPECT_NE(r.out.find("Error in Opening " + path.substr(0, path.size() - name.size()) +
                           "/../dat//ResAtom.inp\n"),
                std::string::npos)
          << r.out;
    }
  }
}

// A residue without its CA puts C where the other has CA: the RMSD takes
// that pair's atoms only up to there and says so, pair by pair in order.
TEST(Program, DifferingNamesStopEachPairOfTheRmsd) {
  TempDir dir;
  std::string target;
  std::istringstream ubi(ReadFile(DataPath("pdb1ubi.pdb")));
  for (std::string line; std::getline(ubi, line);) {
    const bool ca = line.rfind("ATOM", 0) == 0 && line.compare(12, 4, " CA ") == 0;
    const int number = line.size() > 26 ? std::atoi(line.substr(22, 4).c_str()) : 0;
    // Drops the CA of residues 10 and 30. Their N still pairs up, then C meets CA and the pair
    // ends there, yet both residues stay among the 76 aligned.
    if (!(ca && (number == 10 || number == 30))) target += line + "\n";
  }
  const ProgramResult r = RunProgram(
      QUOREL_BINARY, {dir.Write("target.pdb", target), DataPath("pdb1ubi.pdb"), dir.File("out.pdb")});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Miss match GLY10 C <> GLY10 CA\nMiss match ILE30 C <> ILE30 CA\n"
                       "RMSD 0.000 for 76 Aligned residues \n"),
            std::string::npos)
      << r.out;
}
