// Outputs never land on an input or on one another: tables checked by file
// identity before any work, moved files and charts claimed in one
// namespace, nothing written through a link below the output directory,
// path lists with NUL bytes, and temporaries gone whatever signal ends a
// run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "batch_run.h"
#include "formats/input.h"

using batch_test::BatchRun;
using batch_test::Example;
using batch_test::Fields;
using batch_test::Lines;
using batch_test::RunBatchProgram;
using quorel_test::DataPath;
using quorel_test::ReadFile;
using quorel_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Every file below dir (links to files too) with its content.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : quorel_test::FilesBelow(dir)) files[name] = ReadFile(dir + "/" + name);
  return files;
}

// A directory holding ref.pdb, t.pdb, t2.pdb, a.pdb, the dictionary as
// d.inp and an earlier run's JSON as r.json.
struct Inputs {
  TempDir dir;
  Inputs() {
    dir.Write("ref.pdb", ReadFile(Example("reference.pdb")));
    for (const char* name : {"t.pdb", "t2.pdb", "a.pdb"}) dir.Write(name, ReadFile(Example("target.pdb")));
    dir.Write("d.inp", ReadFile(QUOREL_DICTIONARY));
    const BatchRun r =
        RunBatchProgram({"-q", "--json", dir.File("r.json"), dir.File("ref.pdb"), dir.File("t.pdb")});
    EXPECT_EQ(r.status, 0) << r.err;
  }
};

// Runs the executable with standard output a pipe whose reading end is
// already closed, or with a limit on the size of files it writes; returns
// the signal that ended it (0 when it exited).
int RunEndedBySignal(const std::vector<std::string>& args, bool closed_pipe, rlim_t file_size_limit) {
  quorel_test::RunOptions options;
  options.closed_stdout = closed_pipe;
  options.discard_output = true;
  options.file_size_limit = file_size_limit;
  return quorel_test::RunProgram(QUOREL_BATCH_BINARY, args, options).signal;
}

}  // namespace

TEST(FilesApart, TablesThatAreInputsOrOneAnotherStopTheRunBeforeAnyWork) {
  Inputs in;
  const TempDir& dir = in.dir;
  ASSERT_EQ(::link(dir.File("t.pdb").c_str(), dir.File("hard.tsv").c_str()), 0);
  fs::create_symlink("ref.pdb", dir.File("link.html"));
  struct Case {
    std::vector<std::string> args;
    const char* stdout_file;  // standard output appends to this file of dir, when given
    std::string message;
  };
  const Case cases[] = {
      // The JSON's name forgotten: the reference would become the JSON.
      {{"-q", "--json", "ref.pdb", "t.pdb", "t2.pdb"},
       nullptr,
       "--json ref.pdb is a structure file; a table does not replace it"},
      {{"-q", "--tsv", "t.pdb", "ref.pdb", "t.pdb"}, nullptr, "--tsv t.pdb is the target t.pdb"},
      {{"--report-from", "r.json", "--html", "./r.json"},
       nullptr,
       "--html ./r.json is the --report-from source"},
      {{"--tsv", "s.out", "--json", "./s.out", "ref.pdb", "t.pdb"}, nullptr, "--json ./s.out is --tsv s.out"},
      {{"--dictionary", "d.inp", "--json", "d.inp", "ref.pdb", "t.pdb"},
       nullptr,
       "--json d.inp is the dictionary"},
      {{"--residues", "hard.tsv", "ref.pdb", "t.pdb"}, nullptr, "--residues hard.tsv is the target t.pdb"},
      {{"--jsonl", "hard.tsv", "ref.pdb", "t.pdb"}, nullptr, "--jsonl hard.tsv is the target t.pdb"},
      // A table not yet made is compared by its name, also with a missing target.
      {{"--json", "new.json", "ref.pdb", "t.pdb", "./new.json"},
       nullptr,
       "--json new.json is the target ./new.json"},
      {{"--json", "j.out", "--jsonl", "./j.out", "ref.pdb", "t.pdb"},
       nullptr,
       "--jsonl ./j.out is --json j.out"},
      {{"--html", "link.html", "ref.pdb", "t.pdb"}, nullptr, "--html link.html is the reference"},
      // Two outputs on standard output, however it is spelled.
      {{"--json", "-", "ref.pdb", "t.pdb"}, nullptr, "--json - is standard output (the summary table)"},
      {{"--tsv", "x.tsv", "--jsonl", "-", "--json", "/dev/stdout", "ref.pdb", "t.pdb"},
       nullptr,
       "--jsonl - is --json /dev/stdout"},
      {{"--tsv", "x.tsv", "--json", "/dev/stdout", "--html", "-", "ref.pdb", "t.pdb"},
       nullptr,
       "--html - is --json /dev/stdout"},
      {{"--tsv", "/dev/fd/1", "--residues", "-", "ref.pdb", "t.pdb"},
       nullptr,
       "--residues - is --tsv /dev/fd/1"},
      {{"--json", "out.txt", "ref.pdb", "t.pdb"},
       "out.txt",
       "--json out.txt is standard output (the summary table)"},
      // A summary appended to the reference.
      {{"ref.pdb", "t.pdb"}, "ref.pdb", "standard output (the summary table) is the reference"},
  };
  for (const Case& c : cases) {
    if (c.stdout_file != nullptr && !fs::exists(dir.File(c.stdout_file))) dir.Write(c.stdout_file, "");
    const auto before = Snapshot(dir.path());
    const BatchRun r =
        RunBatchProgram(c.args, "", dir.path(), c.stdout_file != nullptr ? dir.File(c.stdout_file) : "");
    EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find("quorel-batch: " + c.message + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(dir.path()), before) << c.message;
  }
  // /dev/null takes any number of outputs.
  const BatchRun null = RunBatchProgram(
      {"-q", "--tsv", "/dev/null", "--json", "/dev/null", "ref.pdb", "t.pdb"}, "", dir.path());
  EXPECT_EQ(null.status, 0) << null.err;
}

TEST(FilesApart, MovedFilesAndChartsAreClaimedInOneNamespace) {
  Inputs in;
  const TempDir& dir = in.dir;
  fs::create_directories(dir.File("x"));
  const std::string svg_target = dir.Write("x/a.svg", ReadFile(Example("target.pdb")));
  struct Case {
    std::vector<std::string> args;
    std::size_t failed_row;  // 1-based among the rows
    std::string error;
    const char* unwritten;  // a file of dir the failed row must not have made, when given
  };
  const Case cases[] = {
      {{"-o", "o", "--tsv", "o/t.pdb", "ref.pdb", "t.pdb"},
       1,
       "the moved file o/t.pdb would replace --tsv o/t.pdb",
       nullptr},
      {{"--plots", "x", "ref.pdb", "a.pdb", "x/a.svg"},
       1,
       "chart not written: the chart x/a.svg would replace the target x/a.svg",
       nullptr},
      {{"-o", "p", "--plots", "p", "ref.pdb", "x/a.svg", "a.pdb"},
       2,
       "chart not written: the chart p/a.svg is already claimed by x/a.svg as its moved file",
       "p/a.pdb"},
  };
  for (const char* threads : {"1", "4"}) {
    for (const Case& c : cases) {
      std::vector<std::string> args{"-j", threads};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const BatchRun r = RunBatchProgram(args, "", dir.path());
      EXPECT_EQ(r.status, 1) << c.error << ": " << r.err;
      const std::vector<std::string> lines = Lines(r.out.empty() ? ReadFile(dir.File("o/t.pdb")) : r.out);
      ASSERT_GT(lines.size(), c.failed_row) << r.out;
      EXPECT_EQ(Fields(lines[c.failed_row])[2], "error");
      EXPECT_EQ(Fields(lines[c.failed_row])[9], c.error) << threads;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      if (c.unwritten != nullptr) {
        EXPECT_FALSE(fs::exists(dir.File(c.unwritten))) << threads;
      }
      EXPECT_EQ(ReadFile(svg_target), ReadFile(Example("target.pdb")));
      fs::remove_all(dir.File("o"));
      fs::remove_all(dir.File("p"));
    }
  }
}

TEST(FilesApart, NothingBelowTheOutputDirectoryIsWrittenThroughALink) {
  TempDir dir;
  const std::string victim = dir.Write("victim.txt", "keep me");
  fs::create_directories(dir.File("elsewhere"));
  batch_test::WriteTree(dir, "set/sub/x2.pdb", ReadFile(Example("target.pdb")));
  const std::string x1 = dir.Write("x1.pdb", ReadFile(Example("target.pdb")));
  for (const char* threads : {"1", "4"}) {
    const std::string out = dir.File(std::string("o") + threads);
    fs::create_directories(out);
    fs::create_symlink(victim, out + "/x1.pdb");
    fs::create_symlink(dir.File("elsewhere"), out + "/sub");
    const BatchRun r =
        RunBatchProgram({"-j", threads, "-o", out, Example("reference.pdb"), x1, dir.File("set")});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // The link at the moved file's name is replaced by the file itself.
    EXPECT_EQ(Fields(lines[1])[2], "ok");
    EXPECT_FALSE(fs::is_symlink(out + "/x1.pdb"));
    EXPECT_NE(ReadFile(out + "/x1.pdb").find("ATOM"), std::string::npos);
    EXPECT_EQ(ReadFile(victim), "keep me");
    // A directory on the way that is a link fails the row.
    EXPECT_EQ(Fields(lines[2])[9],
              "will not write " + out + "/sub/x2.pdb: " + out + "/sub is a symbolic link");
    EXPECT_TRUE(fs::is_empty(dir.File("elsewhere")));
  }
}

TEST(FilesApart, GzipNamesInAnyLetterCaseAreWrittenCompressed) {
  TempDir dir;
  const std::string gz = dir.Write("X.PDB.GZ", quorel::Gzip(ReadFile(Example("target.pdb"))));
  struct Case {
    const char* models;
    const char* name;
  };
  for (const Case& c : {Case{"first", "X.PDB.GZ"}, Case{"all", "X.model1.PDB.GZ"}}) {
    const std::string out = dir.File(std::string("o-") + c.models);
    const BatchRun r = RunBatchProgram({"-q", "--models", c.models, "-o", out, Example("reference.pdb"), gz});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string moved = ReadFile(out + "/" + c.name);
    ASSERT_GE(moved.size(), 2u) << c.name;
    EXPECT_EQ(static_cast<unsigned char>(moved[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(moved[1]), 0x8b);
  }
}

TEST(FilesApart, TablesAndChartsGetTheirDirectories) {
  TempDir dir;
  const BatchRun r =
      RunBatchProgram({"-q", "--tsv", dir.File("run2/deep/s.tsv"), "--json", dir.File("run3/j.json"),
                       "--plots", dir.File("run4/plots"), Example("reference.pdb"), Example("target.pdb")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(ReadFile(dir.File("run2/deep/s.tsv"))).size(), 2u);
  EXPECT_TRUE(fs::is_regular_file(dir.File("run3/j.json")));
  EXPECT_TRUE(fs::is_regular_file(dir.File("run4/plots/target.svg")));
}

TEST(Lists, NulBytesInAPathList) {
  TempDir dir;
  const std::string text = ReadFile(Example("target.pdb"));
  batch_test::WriteTree(dir, "x/a.pdb", text);
  batch_test::WriteTree(dir, "y/a.pdb", text);
  dir.Write("a\nb.pdb", text);
  dir.Write("ref.pdb", ReadFile(Example("reference.pdb")));
  // A line holding a NUL fails its row, whatever follows the NUL; its
  // name takes no output name from the lines after it.
  const std::string list = std::string("x/a.pdb\0", 8) + "\ny/a.pdb\n";
  const BatchRun again = RunBatchProgram({"-o", "o", "ref.pdb", "-"}, list, dir.path());
  EXPECT_EQ(again.status, 1) << again.err;
  const std::vector<std::string> lines = Lines(again.out);
  ASSERT_EQ(lines.size(), 3u) << again.out;
  EXPECT_EQ(again.out.find('\0'), std::string::npos);
  EXPECT_EQ(Fields(lines[1])[9], "x/a.pdb : path contains a NUL byte");
  EXPECT_EQ(Fields(lines[2])[2], "ok");
  EXPECT_NE(again.err.find("x/a.pdb\\0: path contains a NUL byte\n"), std::string::npos) << again.err;
  EXPECT_EQ(ReadFile(dir.File("o/a.pdb")).size(), text.size());  // y/a.pdb moved

  // -0 reads a list as find -print0 writes it: line ends are part of names.
  const std::string nul_list = std::string("x/a.pdb\0a\nb.pdb\0\0", 17);
  for (const char* option : {"-0", "--null"}) {
    const BatchRun n = RunBatchProgram({"-q", option, "ref.pdb", "-"}, nul_list, dir.path());
    EXPECT_EQ(n.status, 0) << n.err;
    const std::vector<std::string> rows = Lines(n.out);
    ASSERT_EQ(rows.size(), 3u) << n.out;
    EXPECT_EQ(Fields(rows[1])[0], "x/a.pdb");
    EXPECT_EQ(Fields(rows[2])[0], "a b.pdb");
    EXPECT_EQ(Fields(rows[2])[2], "ok");
  }
}

TEST(Signals, TemporariesGoWithTheSignalThatEndsARun) {
  TempDir dir;
  const std::string text = ReadFile(Example("target.pdb"));
  for (int i = 0; i < 40; ++i) batch_test::WriteTree(dir, "set/t" + std::to_string(i) + ".pdb", text);
  fs::create_directories(dir.File("t"));
  const std::vector<std::string> tables{"--json",     dir.File("t/res.json"),
                                        "--html",     dir.File("t/rep.html"),
                                        "--residues", dir.File("t/res.tsv")};
  std::vector<std::string> args{"-q"};
  args.insert(args.end(), tables.begin(), tables.end());
  args.push_back(Example("reference.pdb"));
  args.push_back(dir.File("set"));
  // The reader of standard output gone: ends by SIGPIPE (status 141 to a
  // shell), as `| head` would have it.
  EXPECT_EQ(RunEndedBySignal(args, true, 0), SIGPIPE);
  EXPECT_TRUE(fs::is_empty(dir.File("t")));
  // A table grown past the limit on file sizes: SIGXFSZ.
  std::vector<std::string> to_file{"-q", "--tsv", dir.File("t/s.tsv")};
  to_file.insert(to_file.end(), args.begin() + 1, args.end());
  EXPECT_EQ(RunEndedBySignal(to_file, false, 20000), SIGXFSZ);
  EXPECT_TRUE(fs::is_empty(dir.File("t")));
}

TEST(Warnings, ATargetThatIsTheReferenceShowsTheReferenceWarningsOnce) {
  const std::string ubi = DataPath("pdb1ubi.pdb");
  const BatchRun r = RunBatchProgram({ubi, ubi});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, int> seen;
  for (const std::string& line : Lines(r.err)) ++seen[line];
  EXPECT_FALSE(seen.empty());
  for (const auto& [line, n] : seen) EXPECT_EQ(n, 1) << line;
}
