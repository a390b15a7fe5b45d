// The executable end to end: order under threads, lists, failures that
// keep the batch going, statuses, and where each output goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "batch/batch.h"
#include "batch_run.h"
#include "core/compare.h"
#include "core/dictionary.h"
#include "formats/input.h"
#include "formats/read.h"
#include "json_check.h"
#include "results/figures.h"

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

// A directory of structure files: copies of the example target under
// names and subdirectories that sort in a known byte order.
std::vector<std::string> MakeSet(const TempDir& dir, const std::string& sub, int count) {
  // Every file gets the same text, so rows made from the set differ in their paths alone and a row
  // out of place shows up as a wrong path.
  const std::string text = ReadFile(Example("target.pdb"));
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    // Every third file goes into a subdirectory: i = 3 gives g3/t3.pdb and i = 18 also lands in
    // g3, while i = 4 gives plain t4.pdb.
    const std::string name =
        (i % 3 == 0 ? "g" + std::to_string(i % 5) + "/" : "") + "t" + std::to_string(i) + ".pdb";
    fs::create_directories(fs::path(dir.File(sub + "/" + name)).parent_path());
    dir.Write(sub + "/" + name, text);
    names.push_back(name);
  }
  // Callers take the returned order as the expected row order, so it has to be byte order over the
  // whole relative path: g0/t0.pdb comes before t1.pdb, and t10.pdb before t2.pdb.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Column(const std::string& tsv, std::size_t column) {
  std::vector<std::string> values;
  const auto lines = Lines(tsv);
  for (std::size_t i = 1; i < lines.size(); ++i) values.push_back(Fields(lines[i]).at(column));
  return values;
}

}  // namespace

// Runs the same batch with 1, 8 and 3 threads and compares each run with the one before it, so
// equal results carry through all three. The count that is not a power of two comes last, after a
// parallel run has set the expected bytes.
TEST(Program, RowsInInputOrderWhateverTheThreads) {
  TempDir dir;
  const std::vector<std::string> names = MakeSet(dir, "set", 40);
  std::vector<std::string> want;
  // The single file stands before the directory on the command line, so its row comes first
  // although its path takes no part in the directory's sorting.
  want.push_back(Example("target.pdb"));
  for (const std::string& n : names) want.push_back(dir.File("set/" + n));
  std::string previous_tsv, previous_res, previous_json;
  for (const char* threads : {"1", "8", "3"}) {
    const std::string tag = threads;
    // Each thread count writes to files of its own (r1, r8, r3 and so on), so a run that wrote
    // nothing could not pass by having the previous run's files read again.
    const BatchRun r = RunBatchProgram({"-j", threads, "--residues", dir.File("r" + tag), "--json",
                                        dir.File("j" + tag), "--jsonl", dir.File("l" + tag),
                                        Example("reference.pdb"), Example("target.pdb"), dir.File("set")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Column(r.out, 0), want);
    const std::string res = ReadFile(dir.File("r" + tag)), json = ReadFile(dir.File("j" + tag));
    EXPECT_TRUE(batch_test::IsValidJson(json));
    // The JSON Lines: the document's head and results, a line each.
    const std::vector<std::string> lines = Lines(ReadFile(dir.File("l" + tag)));
    // One head line and one line per target: 41 targets give 42 lines.
    ASSERT_EQ(lines.size(), want.size() + 1);
    // Rebuilds the JSON document from the lines. The head is an object of its own, so its closing
    // brace is cut off and the results array opened in its place; the rows follow with commas
    // between them, and "]}" closes both.
    std::string joined = lines[0].substr(0, lines[0].size() - 1) + ",\"results\":[";
    for (std::size_t i = 1; i < lines.size(); ++i) joined += (i > 1 ? "," : "") + lines[i];
    std::string flat = json;
    // Only newlines are removed. JSON strings cannot hold a raw newline, so this touches nothing
    // but layout, and the two forms must otherwise agree byte for byte.
    flat.erase(std::remove(flat.begin(), flat.end(), '\n'), flat.end());
    EXPECT_EQ(joined + "]}", flat);
    // The first pass has nothing to compare with and only stores its output.
    if (!previous_tsv.empty()) {
      EXPECT_EQ(r.out, previous_tsv) << threads;
      EXPECT_EQ(res, previous_res) << threads;
      EXPECT_EQ(json, previous_json) << threads;  // the thread count is not part of the options
    }
    previous_tsv = r.out;
    previous_res = res;
    previous_json = json;
  }
}

// A list may hold blank lines, lines of spaces and the same target twice. The blank ones make no
// row, the repeated target gets a second row, and a missing file costs its own row and raises the
// status to 1.
TEST(Program, ListOnStandardInputWithAMissingFile) {
  TempDir dir;
  const std::string list =
      Example("target.pdb") + "\n\n  \n" + dir.File("gone.pdb") + "\n" + Example("target.pdb") + "\n";
  const BatchRun r = RunBatchProgram({"--tsv", dir.File("s.tsv"), Example("reference.pdb"), "-"}, list);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");  // the table went to its file
  const std::string tsv = ReadFile(dir.File("s.tsv"));
  EXPECT_EQ(Column(tsv, 0),
            (std::vector<std::string>{Example("target.pdb"), dir.File("gone.pdb"), Example("target.pdb")}));
  EXPECT_EQ(Column(tsv, 2), (std::vector<std::string>{"ok", "error", "ok"}));
  const auto failed = Fields(Lines(tsv)[2]);
  EXPECT_EQ(failed[1], "1");
  // Column 9 is left out of the loop because it holds the message; the other figures of a failed
  // row are a dash, so the row keeps its full width.
  for (std::size_t c : {3u, 4u, 5u, 6u, 7u, 8u, 10u, 11u}) EXPECT_EQ(failed[c], "-") << c;
  EXPECT_NE(failed[9].find(dir.File("gone.pdb")), std::string::npos) << failed[9];
  // The failure is told twice: in the row itself and on standard error, where it is seen even when
  // the table goes to a file.
  EXPECT_NE(r.err.find(dir.File("gone.pdb")), std::string::npos) << r.err;
}

// Past a few thousand targets a run without moved files reads them a
// block at a time: rows stay in order across blocks, and a table that is
// a later target still stops the run before anything is written.
TEST(Program, TargetsInBlocksKeepTheirOrderAndTheirChecks) {
  TempDir dir;
  // 9000 is 8 * 1024 + 808, so eight full blocks are followed by a partial one.
  constexpr int kTargets = 9000;  // blocks of 1,024, the last one short
  const std::string text = ReadFile(Example("target.pdb"));
  std::vector<std::string> want;
  for (int i = 0; i < kTargets; ++i) {
    char name[32];
    // The padded number makes byte order the same as counting order (set/0/t00999.pdb, then
    // set/1/t01000.pdb), so the expected list needs no sorting. Without the padding t10 would sort
    // before t2.
    std::snprintf(name, sizeof name, "set/%d/t%05d.pdb", i / 1000, i);
    fs::create_directories(fs::path(dir.File(name)).parent_path());
    // Empty files fail at once; a compared one at either end of each block.
    dir.Write(name, i % 1024 == 0 || i % 1024 == 1023 ? text : "");
    want.push_back(dir.File(name));
  }
  const std::string ref = Example("reference.pdb");
  const BatchRun r = RunBatchProgram({"-q", "--jsonl", dir.File("r.jsonl"), ref, dir.File("set")});
  EXPECT_EQ(r.status, 1) << r.err.substr(0, 300);
  EXPECT_EQ(Column(r.out, 0), want);
  const std::vector<std::string> status = Column(r.out, 2);
  // Nine indexes below 9000 are multiples of 1024 (0 to 8192) and eight leave 1023 (1023 to 8191),
  // which makes 17 readable files. The last block is short, so it has a first but no matching last
  // one.
  EXPECT_EQ(std::count(status.begin(), status.end(), "ok"), 17);
  // 4096 is 4 * 1024, the first target of the fifth block; a row shifted by one at a block
  // boundary would show an error here.
  EXPECT_EQ(status[4096], "ok");
  EXPECT_EQ(Lines(ReadFile(dir.File("r.jsonl"))).size(), kTargets + 1u);

  // A table that is target 8000, by a hard link, and one named as a
  // missing target in a list on standard input past the first block.
  ASSERT_EQ(::link(want[8000].c_str(), dir.File("s.tsv").c_str()), 0);
  // Target 8000 lies in the eighth block (7168 to 8191), so the check has to look past the first
  // block before the run starts. The two paths differ and only the file behind them is the same,
  // so comparing names would not find this clash.
  BatchRun clash = RunBatchProgram({"--tsv", dir.File("s.tsv"), ref, dir.File("set")});
  EXPECT_EQ(clash.status, 2);
  EXPECT_NE(clash.err.find("--tsv " + dir.File("s.tsv") + " is the target " + want[8000]), std::string::npos)
      << clash.err;
  EXPECT_EQ(clash.out, "");
  // Here the clash is by name alone: j.json does not exist, so there is no file to compare. It is
  // entry 5000 counted from zero, in the fifth block, and all entries before it are missing files
  // too.
  std::string list;
  for (int i = 0; i < 5000; ++i) list += dir.File("missing" + std::to_string(i) + ".pdb") + "\n";
  list += dir.File("j.json") + "\n";
  clash = RunBatchProgram({"-q", "--tsv", dir.File("l.tsv"), "--json", dir.File("j.json"), ref, "-"}, list);
  EXPECT_EQ(clash.status, 2);
  EXPECT_NE(clash.err.find("--json " + dir.File("j.json") + " is the target " + dir.File("j.json")),
            std::string::npos)
      << clash.err.substr(0, 300);
  EXPECT_FALSE(fs::exists(dir.File("j.json")));
  EXPECT_FALSE(fs::exists(dir.File("l.tsv")));
  // What remains is what the earlier steps put there: the first run's JSON Lines, the hard link
  // and the set. A stopped run leaves neither a table nor a temporary file.
  EXPECT_EQ(quorel_test::Entries(dir.path()), (std::set<std::string>{"r.jsonl", "s.tsv", "set"}));
}

// Problems that concern the whole run end it with status 2 and an empty standard output, unlike a
// failed target, which gives status 1 and a row.
TEST(Program, NothingToDoIsStatusTwo) {
  TempDir dir;
  // A directory whose only file is a .txt counts as holding no target, even though the search goes
  // down into its subdirectory.
  fs::create_directories(dir.File("empty/sub"));
  dir.Write("empty/sub/readme.txt", "x");
  const std::string file = dir.Write("file", "x");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  };
  const std::string ref = Example("reference.pdb"), tgt = Example("target.pdb");
  const Case cases[] = {
      {{ref, dir.File("empty")}, "", "no target found"},
      {{ref, "-"}, "\n\n", "no target found"},
      {{dir.File("noref.pdb"), tgt}, "", "noref.pdb"},
      {{"-", tgt}, "", "standard input"},
      {{"--dictionary", dir.File("nodict"), ref, tgt}, "", "nodict"},
      {{"--tsv", file + "/s.tsv", ref, tgt}, "", file + "/s.tsv"},
      {{"--json", ref, ref, tgt}, "", "--json " + ref + " is the reference"},
      {{"--residues", dir.path(), ref, tgt}, "", dir.path()},
      {{"-o", file, ref, tgt}, "", file},
      {{"-o", file + "/sub", ref, tgt}, "", file + "/sub"},
  };
  // Each message is only a fragment to look for, mostly the path at fault, so the wording around
  // it can change without breaking the test.
  for (const Case& c : cases) {
    const BatchRun r = RunBatchProgram(c.args, c.input);
    EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // No table was left behind, complete or partial.
  EXPECT_EQ(quorel_test::Entries(dir.path()).size(), 2u);
}

TEST(Program, ReferenceFromStandardInput) {
  const BatchRun piped = RunBatchProgram({"-", Example("target.pdb")}, ReadFile(Example("reference.pdb")));
  const BatchRun named = RunBatchProgram({Example("reference.pdb"), Example("target.pdb")});
  EXPECT_EQ(piped.status, 0) << piped.err;
  // The whole table is compared, so nothing in it may depend on whether the reference came from a
  // file or from standard input.
  EXPECT_EQ(piped.out, named.out);
}

// A directory's files keep their path below it (sub/deep.pdb), while a file named directly keeps
// its base name alone. That is why other/top.pdb and in/top.pdb both want top.pdb.
TEST(Program, MovedFilesUnderTheOutputDirectory) {
  TempDir dir;
  const std::string text = ReadFile(Example("target.pdb"));
  batch_test::WriteTree(dir, "in/top.pdb", text);
  batch_test::WriteTree(dir, "in/sub/deep.pdb", text);
  batch_test::WriteTree(dir, "other/top.pdb", text);
  // One thread writes as it goes; several write the files no other target
  // wants on the workers and claim the rest in input order. A second run
  // finds every file there and replaces it.
  for (const char* threads : {"1", "4"}) {
    const std::string out = dir.File(std::string("out") + threads);
    for (int run = 0; run < 2; ++run) {
      const BatchRun r = RunBatchProgram({"-j", threads, "-o", out, Example("reference.pdb"), dir.File("in"),
                                          dir.File("other/top.pdb"), Example("target.pdb")});
      EXPECT_EQ(r.status, 1) << r.err;
      // Rows come as in/sub/deep.pdb, in/top.pdb, other/top.pdb and target.pdb. The third wants
      // the name the second already holds, so it fails, and this one failure makes the status 1 in
      // every run.
      EXPECT_EQ(Column(r.out, 2), (std::vector<std::string>{"ok", "ok", "error", "ok"}))
          << threads << " " << run;
      EXPECT_NE(Fields(Lines(r.out)[3])[9].find("already claimed by " + dir.File("in/top.pdb")),
                std::string::npos)
          << r.out;
      EXPECT_TRUE(fs::is_regular_file(out + "/top.pdb"));
      EXPECT_TRUE(fs::is_regular_file(out + "/sub/deep.pdb"));
      EXPECT_TRUE(fs::is_regular_file(out + "/target.pdb"));
      // Nothing else: no temporary files.
      EXPECT_EQ(quorel_test::FilesBelow(out).size(), 3u);
    }
    // The single-thread output is the yardstick. The first pass compares it with itself; the
    // second holds the four-thread files against it.
    EXPECT_EQ(ReadFile(out + "/top.pdb"), ReadFile(dir.File("out1/top.pdb")));
    EXPECT_EQ(ReadFile(out + "/sub/deep.pdb"), ReadFile(dir.File("out1/sub/deep.pdb")));
  }

  // A hard link to an input where a moved file goes is the input, on one
  // thread as on several (each tries the new name first).
  for (const char* threads : {"1", "4"}) {
    const std::string out = dir.File(std::string("outh") + threads);
    fs::create_directories(out + "/sub");
    // The link has another path than the input but is the same file, so writing through it would
    // destroy the input. The refusal therefore has to rest on file identity, not on the name.
    fs::create_hard_link(dir.File("in/sub/deep.pdb"), out + "/sub/deep.pdb");
    const BatchRun linked =
        RunBatchProgram({"-j", threads, "-o", out, Example("reference.pdb"), dir.File("in")});
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(Fields(Lines(linked.out)[1])[9].find("would replace the target " + dir.File("in/sub/deep.pdb")),
              std::string::npos)
        << threads << linked.out;
    // The input must still hold its original bytes, whatever the row says, and the other target of
    // the run must still get its moved file.
    EXPECT_EQ(ReadFile(dir.File("in/sub/deep.pdb")), text);
    EXPECT_TRUE(fs::is_regular_file(out + "/top.pdb")) << threads;
  }

  // Writing into the input's own directory would replace the input.
  const BatchRun same =
      RunBatchProgram({"-o", dir.File("in"), Example("reference.pdb"), dir.File("in/top.pdb")});
  // The clash is found per target, so it is a failed row with status 1 and its message in the
  // table, not a refused run with status 2.
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.out.find("would replace the target " + dir.File("in/top.pdb")), std::string::npos)
      << same.out;
  EXPECT_EQ(ReadFile(dir.File("in/top.pdb")), text);
}

// A claim belongs to the row that asks first, whether or not that row ends up writing a file.
TEST(Program, AFailedRowKeepsItsMovedName) {
  // The first row wanting x.pdb cannot be read; the second still loses the
  // name to it, so the names rows get never hang on which rows fail.
  TempDir dir;
  batch_test::WriteTree(dir, "bad/x.pdb", "no structure\n");
  batch_test::WriteTree(dir, "good/x.pdb", ReadFile(Example("target.pdb")));
  for (const char* threads : {"1", "4"}) {
    const std::string out = dir.File(std::string("out") + threads);
    const BatchRun r = RunBatchProgram(
        {"-j", threads, "-o", out, Example("reference.pdb"), dir.File("bad/x.pdb"), dir.File("good/x.pdb")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Column(r.out, 2), (std::vector<std::string>{"error", "error"})) << r.out;
    EXPECT_NE(Fields(Lines(r.out)[2])[9].find("already claimed by " + dir.File("bad/x.pdb")),
              std::string::npos)
        << r.out;
    // One row could not be read and the other lost its name, so no moved file is written at all.
    EXPECT_TRUE(quorel_test::FilesBelow(out).empty());
  }
}

// Line n of the list names the moved file of target n, here a to d in byte order. A tab and a
// target after a name mean the name is already taken by that target, so the row fails even though
// no row of this run writes the file.
TEST(Program, NameListNamesTheMovedFilesAndCharts) {
  TempDir dir;
  const std::string text = ReadFile(Example("target.pdb"));
  batch_test::WriteTree(dir, "in/a.pdb", text);
  batch_test::WriteTree(dir, "in/b.pdb", text);
  batch_test::WriteTree(dir, "in/c.pdb", text);
  batch_test::WriteTree(dir, "in/d.pdb", text);
  // b's name went to a target of an earlier part of the batch; d wants a's.
  dir.Write("names", "p/one.pdb\nq/b.pdb\tearlier/b.pdb\r\nc.pdb\np/one.pdb\n");
  for (const char* threads : {"1", "4"}) {
    const std::string out = dir.File(std::string("out") + threads);
    const std::string plots = dir.File(std::string("plots") + threads);
    const BatchRun r = RunBatchProgram({"-j", threads, "-o", out, "--plots", plots, "--name-list",
                                        dir.File("names"), Example("reference.pdb"), dir.File("in")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Column(r.out, 2), (std::vector<std::string>{"ok", "error", "ok", "error"})) << r.out;
    // The message is compared whole, so the carriage return that ends this list line must not stay
    // attached to earlier/b.pdb.
    EXPECT_EQ(Fields(Lines(r.out)[2])[9],
              "the moved file " + out + "/q/b.pdb is already claimed by earlier/b.pdb");
    EXPECT_EQ(Fields(Lines(r.out)[4])[9],
              "the moved file " + out + "/p/one.pdb is already claimed by " + dir.File("in/a.pdb"));
    EXPECT_EQ(quorel_test::FilesBelow(out), (std::vector<std::string>{"c.pdb", "p/one.pdb"}));
    // Charts take their names from the same list with the extension changed, p/one.pdb giving
    // p/one.svg, and the two rows that lost their names get no chart.
    EXPECT_EQ(quorel_test::FilesBelow(plots), (std::vector<std::string>{"c.svg", "p/one.svg"}));
  }

  // Lists that cannot name these four targets stop the run before any work.
  const struct {
    std::string list;
    std::vector<std::string> extra;
    std::string message;
  } bad[] = {
      {"a\nb\nc\n", {}, "3 names for 4 targets"},
      {"a\nb\nc\nd\ne\n", {}, "5 names for 4 targets"},
      {"a\n/b\nc\nd\n", {}, "line 2: the name /b is not relative"},
      {"a\nb/../c\nc\nd\n", {}, "line 2: the name b/../c has an empty, . or .. part"},
      {"a\nb//c\nc\nd\n", {}, "has an empty, . or .. part"},
      {"a\n\nc\nd\n", {}, "line 2: no name"},
      {"a\nb\t\nc\nd\n", {}, "line 2: a tab and no target after it"},
      {"a\nb\tx\nc\nd\n", {"--models", "all"}, "needs --models first"},
  };
  // Each case rewrites the list in place and passes its extra options before the reference and the
  // directory, which are the positional arguments.
  for (const auto& c : bad) {
    dir.Write("names", c.list);
    std::vector<std::string> args{"-o", dir.File("outbad"), "--name-list", dir.File("names")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(Example("reference.pdb"));
    args.push_back(dir.File("in"));
    const BatchRun r = RunBatchProgram(args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The list is checked before the output directory is made, so a refused run leaves no empty
    // directory behind.
    EXPECT_FALSE(fs::exists(dir.File("outbad"))) << c.message;
  }
}

// Calls discovery and processing directly instead of running the program, because the file has to
// vanish between the two steps and a whole run offers no such moment to a test.
TEST(Program, ATargetThatDisappearsFailsItsRowOnly) {
  TempDir dir;
  batch_test::WriteTree(dir, "set/a.pdb", ReadFile(Example("target.pdb")));
  batch_test::WriteTree(dir, "set/b.pdb", ReadFile(Example("target.pdb")));
  // Discovery takes a stream for a list on standard input; no "-" is among the arguments, so an
  // empty one will do.
  std::istringstream none;
  const quorel::batch::Discovery d = quorel::batch::DiscoverTargets({dir.File("set")}, none);
  ASSERT_EQ(d.files.size(), 2u);
  fs::remove(dir.File("set/a.pdb"));
  const quorel::Dictionary& dict = quorel_test::ShippedDictionary();
  quorel::Diagnostics diags;
  const quorel::Structure ref = quorel::ReadStructure(Example("reference.pdb"), dict, {}, diags);
  const quorel::batch::BatchOptions options;
  const auto gone = quorel::batch::ProcessTarget(d.files[0], ref, dict, options, false);
  // A target that cannot be read still gives one row, marked as failed and naming the file; a
  // table built from the results then keeps a place for it.
  ASSERT_EQ(gone.rows.size(), 1u);
  EXPECT_FALSE(gone.rows[0].ok);
  EXPECT_NE(gone.rows[0].error.find(dir.File("set/a.pdb")), std::string::npos) << gone.rows[0].error;
  const auto still = quorel::batch::ProcessTarget(d.files[1], ref, dict, options, false);
  EXPECT_TRUE(still.rows.at(0).ok) << still.rows[0].error;
}

// Holds the batch program against the console program on one pair. The argument orders differ: the
// console program takes the target first, the batch program the reference.
TEST(Program, ExamplePairAgreesWithTheConsoleProgram) {
  TempDir dir;
  const quorel_test::ProgramResult console = quorel_test::RunProgram(
      QUOREL_BINARY, {Example("target.pdb"), Example("reference.pdb"), dir.File("q.pdb")});
  const std::size_t at = console.out.find("RMSD ");
  ASSERT_NE(at, std::string::npos) << console.out;
  // Cuts out the text between "RMSD " and the next space. The 5 is the length of "RMSD " with its
  // space, so "RMSD 1.234 rest" would give "1.234".
  const std::string console_rmsd = console.out.substr(at + 5, console.out.find(' ', at + 5) - at - 5);

  const BatchRun r = RunBatchProgram({"--fit", "first4", "--no-aliases", "--residues", dir.File("r.tsv"),
                                      Example("reference.pdb"), Example("target.pdb")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto row = Fields(Lines(r.out).at(1));
  EXPECT_EQ(row[2], "ok");
  // Compared as text, so both programs must also print the same number of decimals.
  EXPECT_EQ(row[7], console_rmsd);
  EXPECT_EQ(row[3], "99");
  EXPECT_EQ(row[5], "1");
  EXPECT_EQ(row[6], "396");  // four atoms of each aligned pair
  EXPECT_EQ(row[8], "A:I50A");
  const auto residues = Lines(ReadFile(dir.File("r.tsv")));
  // 99 aligned pairs and the header make 100 lines; a gap in the alignment would add a row of its
  // own.
  ASSERT_EQ(residues.size(), 100u);  // header and one row per column
  const std::size_t fields = Fields(residues[0]).size();
  // Without --scores, the columns of no score.
  const std::size_t figures = static_cast<std::size_t>(
      std::count_if(std::begin(quorel::results::kResidueFigures), std::end(quorel::results::kResidueFigures),
                    [](const auto& f) { return quorel::results::Shown(f.needs, {}); }));
  // Thirteen fixed columns come before the figures. Counting the shown figures from the table
  // itself keeps this true when one is added, while a new fixed column needs the 13 changed.
  ASSERT_EQ(fields, 13 + figures);
  std::size_t mutated = 0;
  for (std::size_t i = 1; i < residues.size(); ++i) {
    const auto f = Fields(residues[i]);
    ASSERT_EQ(f.size(), fields);
    // Field 8 is the flag for a mutated pair. Fields 2 to 8 then read chain, number and name in
    // the reference, the same three in the target, and the flag: A 50 ILE against B 50 ALA, which
    // the summary row writes as A:I50A.
    if (f[8] == "1") {
      ++mutated;
      EXPECT_EQ(std::vector<std::string>(f.begin() + 2, f.begin() + 9),
                (std::vector<std::string>{"A", "50", "ILE", "B", "50", "ALA", "1"}));
    }
  }
  EXPECT_EQ(mutated, 1u);
}

TEST(Program, EveryModelItsOwnRowAndGzipKept) {
  TempDir dir;
  std::string atoms;
  for (const std::string& line : Lines(ReadFile(Example("target.pdb"))))
    if (line.rfind("ATOM", 0) == 0) atoms += line + "\n";
  // Both models hold the same atoms, so their RMSDs must agree exactly, and a difference could
  // only come from how the models are handled.
  const std::string two = "MODEL        1\n" + atoms + "ENDMDL\nMODEL        2\n" + atoms + "ENDMDL\nEND\n";
  batch_test::WriteTree(dir, "in/nmr.pdb.gz", quorel::Gzip(two));
  const BatchRun r = RunBatchProgram({"--models", "all", "-o", dir.File("out"), "--json", dir.File("j.json"),
                                      Example("reference.pdb"), dir.File("in")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Column(r.out, 1), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Column(r.out, 7)[0], Column(r.out, 7)[1]);
  for (const char* name : {"out/nmr.model1.pdb.gz", "out/nmr.model2.pdb.gz"}) {
    const std::string bytes = ReadFile(dir.File(name));
    ASSERT_TRUE(quorel::IsGzip(bytes)) << name;
    const std::string moved = quorel::Gunzip(bytes, name);
    // With n atom lines the input has 2 * (n + 2) + 1 lines. Integer division drops the odd END
    // and leaves n + 2, and adding 1 puts END back: for n = 10, 25 / 2 + 1 = 13.
    EXPECT_EQ(Lines(moved).size(), Lines(two).size() / 2 + 1) << name;  // one model and END
    EXPECT_NE(moved, two);
  }
  const std::string json = ReadFile(dir.File("j.json"));
  EXPECT_TRUE(batch_test::IsValidJson(json));
  EXPECT_NE(json.find("\"models\":\"all\""), std::string::npos);
}

// Under --models all each moved file holds its model alone, where its own
// fit put it: read back and fitted again, it needs no motion and gives
// its row's RMSD. The records outside the models stay, CONECT records
// naming atoms still there stay, MASTER goes.
TEST(Program, EveryModelsMovedFileHoldsThatModelAlone) {
  TempDir dir;
  const std::string nmr = DataPath("1LCD.pdb.gz");  // three models
  const BatchRun r = RunBatchProgram({"-q", "--models", "all", "-o", dir.File("out"), nmr, nmr});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rmsd = Column(r.out, 7);
  ASSERT_EQ(Column(r.out, 1), (std::vector<std::string>{"1", "2", "3"}));
  // The models must differ in RMSD here; otherwise a file holding the wrong model could pass the
  // comparison further down.
  EXPECT_NE(rmsd[1], rmsd[0]);
  const quorel::Dictionary& dict = quorel_test::ShippedDictionary();
  quorel::Diagnostics d;
  const quorel::Structure reference = quorel::ReferenceModel(quorel::ReadStructure(nmr, dict, {}, d), 0, nmr);
  // Counts the lines that start with a record name; rfind with position 0 tests the start of the
  // line only, and each match adds 1.
  const auto records = [](const std::string& text, const std::string& name) {
    std::size_t n = 0;
    for (const std::string& line : Lines(text)) n += line.rfind(name, 0) == 0;
    return n;
  };
  const std::string original = quorel::Gunzip(ReadFile(nmr), nmr);
  for (int model = 1; model <= 3; ++model) {
    SCOPED_TRACE(model);
    const std::string path = dir.File("out/1LCD.model" + std::to_string(model) + ".pdb.gz");
    const std::string moved = quorel::Gunzip(ReadFile(path), path);
    EXPECT_EQ(records(moved, "MODEL "), 1u);
    // The model keeps its number from the input, so the file for model 3 says MODEL 3 and is not
    // renumbered to 1.
    EXPECT_NE(moved.find("\nMODEL        " + std::to_string(model) + "\n"), std::string::npos);
    EXPECT_EQ(records(moved, "CONECT"), records(original, "CONECT"));
    EXPECT_EQ(records(moved, "MASTER"), 0u);
    // Everything ahead of the first MODEL record must be carried over byte for byte.
    EXPECT_EQ(moved.substr(0, moved.find("\nMODEL ")), original.substr(0, original.find("\nMODEL ")));
    const quorel::Structure back = quorel::ReadStructure(path, dict, {}, d);
    ASSERT_EQ(back.models.size(), 1u);
    EXPECT_EQ(back.models[0].serial, model);
    const quorel::Comparison again = quorel::Compare(back, reference, {});
    ASSERT_EQ(again.status, quorel::CompareStatus::kOk);
    // PDB coordinates are written with three decimals, so a fit on the file read back can only
    // come close to the row's figure; the tolerances here and below allow for that rounding.
    EXPECT_NEAR(again.rmsd, std::stod(rmsd[static_cast<std::size_t>(model - 1)]), 0.0006);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(again.motion.t[i], 0, 0.002);
      // Checking the diagonal is enough: the rows of a rotation have length 1, so ones on the
      // diagonal force the other entries to zero.
      EXPECT_NEAR(again.motion.R.m[i][i], 1, 1e-5);
    }
  }
}

TEST(Program, DiagnosticsOnStandardErrorOneLinePerKind) {
  const std::string o21 = DataPath("pdb3o21.pdb");
  const BatchRun r = RunBatchProgram({"--chains", "A=A", "-j", "1", o21, o21});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 2u);
  // The 589 residues are gathered into one line that lists each residue name once; the newline in
  // the expected text makes sure nothing follows on that line.
  EXPECT_NE(r.err.find(o21 + ": 589 residues the dictionary lacks (NAG, PO4, HOH)\n"), std::string::npos)
      << r.err;
  // With -q the same run must leave standard error completely empty.
  EXPECT_EQ(RunBatchProgram({"-q", "--chains", "A=A", o21, o21}).err, "");

  // A target below the identity bar fails its row, which says how to
  // compare it anyway.
  const BatchRun unpaired =
      RunBatchProgram({"--min-identity", "0.7", Example("reference.pdb"), o21, Example("target.pdb")});
  EXPECT_EQ(unpaired.status, 1);
  // The failed target comes first on purpose of the order given, and the target after it is still
  // compared, so the status is 1 and not 2.
  EXPECT_EQ(Column(unpaired.out, 2), (std::vector<std::string>{"error", "ok"}));
  EXPECT_NE(Column(unpaired.out, 9)[0].find("--min-identity 0 compares anyway"), std::string::npos)
      << unpaired.out;
}
