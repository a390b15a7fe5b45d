// Hostile and malformed input, run through the executable: each case gets
// its message and exit status, and leaves no output file behind (nor a
// damaged existing one).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "support/test_support.h"

using quorel_test::DataPath;
using quorel_test::Entries;
using quorel_test::ProgramResult;
using quorel_test::ReadFile;
using quorel_test::RunProgram;
using quorel_test::RunProgramWithMemory;
using quorel_test::TempDir;

namespace fs = std::filesystem;

namespace {

// Runs the built program on bad targets, dictionaries, output paths and memory limits, and checks
// the report, the exit status and the directory afterwards. In these tests status 1 goes with a
// written result and 0 with a failure, the reverse of the shell's custom. Cases work in a
// temporary directory, whose listing is compared as a whole, so a stray temporary file fails a
// test as surely as a damaged input. This constant is the end of the report when there are no atom
// pairs to superpose.
const char kNoFit[] =
    "Error superpose atom index file!\nSuperpose atom number should be the same and larger than 0\n";

std::string Ubi() { return ReadFile(DataPath("pdb1ubi.pdb")); }

// Stepping pos past the inserted text is what ends the loop: turning \n into \r\n puts a new \n
// into the text, which would otherwise be found again for ever. The string from must not be empty.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

// Replaces columns 31-38 (x) of the n-th ATOM line.
std::string WithX(std::string text, int n, const std::string& field) {
  std::size_t pos = 0;
  // Lines are counted from 0, so n = 3 changes the fourth ATOM line that follows a newline. The
  // text must hold more than n of them.
  for (int seen = 0;; ++pos) {
    pos = text.find("\nATOM", pos);
    if (++seen > n) break;
  }
  // The 1 steps over the newline and the 30 over columns 1-30. The field must be exactly 8
  // characters long, or y and z move out of their columns.
  text.replace(pos + 1 + 30, 8, field);
  return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The length is tested first because the subtraction is unsigned: for a text shorter than the
  // tail it would wrap round and compare() would throw.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Runs the program with standard output going to outFd, as the user
// nobody when unprivileged is set and the tests run as root. Returns the
// exit status, -1 when it did not exit normally.
int RunTo(const std::string& program, const std::vector<std::string>& args, int outFd, bool unprivileged) {
  quorel_test::RunOptions options;
  options.stdout_fd = outFd;
  options.unprivileged = unprivileged;
  return RunProgram(program, args, options).status;
}

// A copy of the program and its dictionary in a tree of its own.
std::string CopyProgram(const TempDir& dir) {
  // The program looks for its dictionary in ../dat, seen from its own directory, so bin and dat
  // must lie side by side.
  fs::create_directories(dir.File("bin"));
  fs::create_directories(dir.File("dat"));
  fs::copy_file(QUOREL_BINARY, dir.File("bin/Quorel"));
  fs::copy_file(QUOREL_DICTIONARY, dir.File("dat/ResAtom.inp"));
  return dir.File("bin/Quorel");
}

// One target file and what the program must make of it. The report needs to contain just the
// expected text, so a case can leave out what is not its concern, such as the RMSD value.
struct Case {
  const char* name;
  std::string target;  // content of the target file
  int status;
  std::string expect;  // text the report must contain
  bool written;        // the output file exists afterwards
};

}  // namespace

TEST(MalformedInput, TargetFiles) {
  // A fixed seed gives the same junk on each run, so a failure can be repeated.
  std::mt19937 rng(4242);
  std::string junk(20000, '\0');
  for (char& c : junk) c = static_cast<char>(rng());
  std::string longLine = Ubi();
  // Adds a line of 1048576 x's ahead of the first ATOM line, so atoms still have to be found after
  // a line far longer than a PDB record.
  longLine.insert(longLine.find("\nATOM") + 1, "REMARK " + std::string(1 << 20, 'x') + "\n");
  std::string nul = Ubi();
  // Offset 34 lies inside the x field (offsets 30-37) and, in the usual 8.3 format, on its decimal
  // point. The x value may therefore change, which is why this case expects 76 aligned residues
  // but names no RMSD.
  nul[nul.find("\nATOM") + 1 + 34] = '\0';

  // The two large numbers lie on either side of the largest float, about 3.4e38: 1e39 must already
  // fail in the fit, while 1e30 gets through it and fails when the file is written.
  const Case cases[] = {
      {"empty", "", 0, std::string("Warning: Egnore Unknown Residue \n") + "T> \n", false},
      {"only HETATM", "HETATM    1  O   HOH A   1      1.000   2.000   3.000  1.00  0.00           O\n", 0,
       "3D Aligned Target PDB  0 of 0 residues. \n", false},
      {"binary junk", junk, 0, kNoFit, false},
      {"CRLF", ReplaceAll(Ubi(), "\n", "\r\n"), 1, "RMSD 0.000 for 76 Aligned residues \n", true},
      {"1 MB line", longLine, 1, "RMSD 0.000 for 76 Aligned residues \n", true},
      {"NUL in a coordinate", nul, 1, "for 76 Aligned residues \n", true},
      {"nan coordinate", WithX(Ubi(), 3, "     nan"), 0, "Error in superposition: no finite fit\n", false},
      {"inf coordinate", WithX(Ubi(), 3, "    -inf"), 0, "Error in superposition: no finite fit\n", false},
      {"huge coordinate", WithX(Ubi(), 3, "  1e39  "), 0, "Error in superposition: no finite fit\n", false},
      {"coordinate too wide to write", WithX(Ubi(), 3, "  1e30  "), 0, "Error in Writing ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so the listing below shows what this run left and nothing
    // from the one before.
    TempDir dir;
    const std::string target = dir.Write("target.pdb", c.target);
    const ProgramResult r = RunProgram(QUOREL_BINARY, {target, DataPath("pdb1ubi.pdb"), dir.File("out.pdb")});
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out.substr(0, 4000);
    const std::set<std::string> expected =
        c.written ? std::set<std::string>{"target.pdb", "out.pdb"} : std::set<std::string>{"target.pdb"};
    EXPECT_EQ(Entries(dir.path()), expected);
  }
}

// On Linux a directory can be opened for reading and fails when it is read. The report must still
// be the one for a file that cannot be opened.
TEST(MalformedInput, DirectoryAsInput) {
  TempDir dir;
  const ProgramResult r =
      RunProgram(QUOREL_BINARY, {dir.path(), DataPath("pdb1ubi.pdb"), dir.File("out.pdb")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Error in Opening " + dir.path() + "\n"), std::string::npos) << r.out;
  EXPECT_TRUE(EndsWith(r.out, kNoFit));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(MalformedInput, MissingOrJunkDictionary) {
  // A copy of the program in a tree of its own, so its dictionary can be
  // taken away or spoiled.
  TempDir dir;
  // Unlike CopyProgram this makes no dat directory, so the first run finds no dictionary.
  fs::create_directories(dir.File("bin"));
  fs::copy_file(QUOREL_BINARY, dir.File("bin/Quorel"));
  const std::string program = dir.File("bin/Quorel");
  const std::string ubi = DataPath("pdb1ubi.pdb");

  ProgramResult r = RunProgram(program, {ubi, ubi, dir.File("out.pdb")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Error in Opening " + dir.File("bin/../dat//ResAtom.inp") + "\n"), std::string::npos)
      << r.out;
  // Without a dictionary even MET is an unknown residue. No residues remain to align, so the run
  // ends at the message for an empty superposition.
  EXPECT_NE(r.out.find("Warning: Egnore Unknown Residue [MET] 1\n"), std::string::npos);
  EXPECT_TRUE(EndsWith(r.out, kNoFit));
  EXPECT_FALSE(fs::exists(dir.File("out.pdb")));

  fs::create_directories(dir.File("dat"));
  std::mt19937 rng(99);
  std::string junk(5000, '\0');
  for (char& c : junk) c = static_cast<char>(rng());
  // The random bytes end in the word RES with nothing after it, so the file stops right behind
  // that word.
  dir.Write("dat/ResAtom.inp", junk + " RES");
  r = RunProgram(program, {ubi, ubi, dir.File("out.pdb")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(EndsWith(r.out, kNoFit)) << r.out.substr(0, 2000);
  EXPECT_FALSE(fs::exists(dir.File("out.pdb")));
}

// An output path that leads to one of the inputs must be refused however it is spelled, and so
// must one where no file can be made. The refusal comes at the end: the RMSD is still reported
// before the error.
TEST(MalformedInput, OutputPaths) {
  TempDir dir;
  const std::string ubi = Ubi();
  const std::string target = dir.Write("target.pdb", ubi);
  const std::string ref = dir.Write("ref.pdb", ubi);
  fs::create_symlink(ref, dir.File("ref-link.pdb"));

  struct OutCase {
    const char* name;
    std::string out;
  };
  const OutCase cases[] = {
      {"the target", target},
      {"the reference", ref},
      {"the reference through a link", dir.File("ref-link.pdb")},
      {"the reference by another spelling", dir.path() + "/./ref.pdb"},
      {"a directory that does not exist", dir.File("missing/out.pdb")},
      {"a directory", dir.path()},
      {"a file system that takes no files", "/proc/quorel-out.pdb"},
  };
  for (const OutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult r = RunProgram(QUOREL_BINARY, {target, ref, c.out});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(EndsWith(r.out, "RMSD 0.000 for 76 Aligned residues \nError in Writing " + c.out + "\n"))
        << r.out;
    EXPECT_EQ(ReadFile(target), ubi);
    EXPECT_EQ(ReadFile(ref), ubi);
    // The cases share one directory, which works because each must leave it exactly as it found
    // it.
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"target.pdb", "ref.pdb", "ref-link.pdb"}));
  }
}

TEST(MalformedInput, ReadOnlyDirectory) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  fs::create_directories(dir.File("ro"));
  // Without the write permission no file can be created here; read and execute stay so that
  // is_empty can list the directory below.
  fs::permissions(dir.File("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  const std::string ubi = DataPath("pdb1ubi.pdb");
  const ProgramResult r = RunProgram(QUOREL_BINARY, {ubi, ubi, dir.File("ro/out.pdb")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(EndsWith(r.out, "Error in Writing " + dir.File("ro/out.pdb") + "\n"));
  EXPECT_TRUE(fs::is_empty(dir.File("ro")));
}

// An empty target fails before there is anything to write, so the result of an earlier run must
// survive.
TEST(MalformedInput, FailedRunLeavesAnExistingOutputAlone) {
  TempDir dir;
  const std::string out = dir.Write("out.pdb", "previous result\n");
  const std::string empty = dir.Write("empty.pdb", "");
  const ProgramResult r = RunProgram(QUOREL_BINARY, {empty, DataPath("pdb1ubi.pdb"), out});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(out), "previous result\n");
}

TEST(MalformedInput, CoordinateTooWideInBothFiles) {
  TempDir dir;
  // -1000.00 fits the 8 columns when read, but with the three decimals of the output it becomes
  // -1000.000, which takes 9. The two files are the same, so the fit succeeds and the failure
  // comes from writing alone.
  const std::string wide = dir.Write("wide.pdb", WithX(Ubi(), 5, "-1000.00"));
  const ProgramResult r = RunProgram(QUOREL_BINARY, {wide, wide, dir.File("out.pdb")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(
      EndsWith(r.out, "RMSD 0.000 for 76 Aligned residues \nError in Writing " + dir.File("out.pdb") + "\n"))
      << r.out;
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"wide.pdb"});
}

// With /dev/stdout as output, the report and the aligned file go into the same log. Opening that
// path afresh and truncating it would wipe out the earlier text, and a file replaced by renaming
// would put a plain file where the link is.
TEST(MalformedInput, StandardOutputAppendedToALog) {
  TempDir dir;
  const std::string ubi = DataPath("pdb1ubi.pdb");
  fs::create_symlink("/dev/stdout", dir.File("to-stdout.pdb"));
  for (const std::string& out : {std::string("/dev/stdout"), dir.File("to-stdout.pdb")}) {
    SCOPED_TRACE(out);
    const std::string log = dir.Write("run.log", "earlier\n");
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(RunTo(QUOREL_BINARY, {ubi, ubi, out}, fd, false), 1);
    ::close(fd);
    const std::string text = ReadFile(log);
    EXPECT_EQ(text.rfind("earlier\n\n-----", 0), 0u) << text.substr(0, 200);
    // The report, then the file, then the report's closing empty line.
    const std::string rmsdLine = "RMSD 0.000 for 76 Aligned residues \n";
    const std::string remark = "REMARK The PDB FILE IS CREATED BY Quorel AT ";
    const std::size_t rmsd = text.find(rmsdLine);
    ASSERT_NE(rmsd, std::string::npos);
    // The file must start directly after the RMSD line, so report text still held in a buffer has
    // to be written out before the file is.
    EXPECT_EQ(text.compare(rmsd + rmsdLine.size(), remark.size(), remark), 0) << text.substr(rmsd, 120);
    EXPECT_TRUE(EndsWith(text, "\nTER \n\n"));
    EXPECT_TRUE(fs::is_symlink(dir.File("to-stdout.pdb")));
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"run.log", "to-stdout.pdb"}));
  }
}

// The directory is writable by all, so only the file's own permissions
// stand in the way. Root may write any file: as root the program runs as
// the user nobody.
TEST(MalformedInput, OutputTheUserMayNotWrite) {
  TempDir dir;
  // The copy lies in the temporary tree, whose top is opened to other users below, so that the
  // program and its dictionary can be reached when it runs as nobody.
  const std::string program = CopyProgram(dir);
  fs::create_directories(dir.File("work"));
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(dir.File("work").c_str(), 0777);
  const std::string ubi = dir.Write("work/ubi.pdb", Ubi());
  const std::string out = dir.Write("work/out.pdb", "previous result\n");
  ::chmod(out.c_str(), ::geteuid() == 0 ? 0644 : 0444);
  const std::string log = dir.Write("run.log", "");
  // The log is opened here, by the test's own user; the program writes through the descriptor and
  // needs no permission on the log itself.
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(RunTo(program, {ubi, ubi, out}, fd, true), 0);
  ::close(fd);
  EXPECT_TRUE(EndsWith(ReadFile(log), "RMSD 0.000 for 76 Aligned residues \nError in Writing " + out + "\n"))
      << ReadFile(log);
  // A new file renamed over the old one would succeed in a directory open to all. The old content
  // shows that the permissions of the file itself were respected.
  EXPECT_EQ(ReadFile(out), "previous result\n");
  EXPECT_EQ(Entries(dir.File("work")), (std::set<std::string>{"ubi.pdb", "out.pdb"}));
}

// The dictionary is an input like the two structures, so it may not be overwritten, whether named
// directly, through .. or through a link. The run uses its own copy, so a failure here cannot
// damage the shipped dictionary.
TEST(MalformedInput, DictionaryAsOutput) {
  TempDir dir;
  const std::string program = CopyProgram(dir);
  const std::string dictionary = ReadFile(dir.File("dat/ResAtom.inp"));
  const std::string ubi = DataPath("pdb1ubi.pdb");
  fs::create_symlink(dir.File("dat/ResAtom.inp"), dir.File("dict-link"));
  for (const std::string& out :
       {dir.File("dat/ResAtom.inp"), dir.File("bin/../dat/ResAtom.inp"), dir.File("dict-link")}) {
    SCOPED_TRACE(out);
    const ProgramResult r = RunProgram(program, {ubi, ubi, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(EndsWith(r.out, "RMSD 0.000 for 76 Aligned residues \nError in Writing " + out + "\n"))
        << r.out;
    EXPECT_EQ(ReadFile(dir.File("dat/ResAtom.inp")), dictionary);
    EXPECT_EQ(Entries(dir.File("dat")), std::set<std::string>{"ResAtom.inp"});
  }
}

// Short of memory (or of threads, whose stacks are memory too) at any
// stage, a run ends with its message and status, never by a signal, and
// leaves no output file behind. The sanitizers' runtimes need more address
// space than any of these limits.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(MalformedInput, ShortOfMemoryEndsWithTheMessage) {
  TempDir dir;
  const std::string target = dir.Write("target.pdb", quorel_test::AlanineChain(6000, 0.5));
  const std::string reference = dir.Write("reference.pdb", quorel_test::AlanineChain(6000, 0.0));
  const std::string out = dir.File("out.pdb");
  // The limits rise from about 20 MB to 250 MB so that memory can run out at different stages of
  // the run, or suffice.
  for (const long kilobytes : {20000L, 30000L, 40000L, 55000L, 70000L, 90000L, 120000L, 160000L, 250000L}) {
    // Removes the result of the limit before; otherwise the check that no file exists could see an
    // old one.
    fs::remove(out);
    const ProgramResult r = RunProgramWithMemory(QUOREL_BINARY, {target, reference, out}, kilobytes);
    const std::string tail = r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << kilobytes << " KB: status " << r.status << "\n" << tail;
    // Which limit fails is left open, as it depends on the system. What must hold is that the
    // message comes without a file, and that status 1 comes with an RMSD in the report.
    if (r.out.find("Error: not enough memory for these structures") != std::string::npos) {
      EXPECT_FALSE(fs::exists(out)) << kilobytes << " KB";
    } else if (r.status == 1) {
      EXPECT_NE(r.out.find("RMSD "), std::string::npos) << kilobytes << " KB\n" << tail;
    }
  }
}
#endif
