// quorel-batch --report-from: the same page from a run's JSON document
// and from its JSON Lines; on bad input (nested far too deep, cut short)
// or no room for the page's rows the run stops with status 2 and the
// cause, and leaves nothing where the page was to go.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../batch/batch_run.h"
#include "batch/format.h"
#include "support/test_support.h"

namespace {

TEST(ReportFromRun, DeepDocumentExitsTwoAndLeavesNoFile) {
  constexpr std::size_t kLevels = 100000;
  quorel::batch::BatchOptions options;
  options.reference = "ref.pdb";
  const quorel::results::Row row = quorel::results::FailedRow("bad.pdb", 1, "bad.pdb: neither PDB nor mmCIF");
  const std::string results = quorel::batch::JsonHead(options) + quorel::batch::JsonResult(row, true) +
                              quorel::batch::JsonResult(row, false) + ",\n";
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"arrays in result 3",
       results + "{\"x\":" + std::string(kLevels, '[') + std::string(kLevels, ']') + "}" +
           quorel::batch::JsonTail(),
       "result 3: nested more than 64 levels"},
      {"objects before the results",
       "{\"reference\":\"ref.pdb\",\"head\":" +
           [] {
             std::string s;
             for (std::size_t k = 0; k < kLevels; ++k) s += "{\"a\":";
             return s + "1" + std::string(kLevels, '}');
           }() +
           ",\"results\":[]}",
       "\"head\": nested more than 64 levels"},
  };
  for (const auto& c : cases) {
    quorel_test::TempDir dir;
    const std::string json = dir.Write("deep.json", c.text);
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    const batch_test::BatchRun run =
        batch_test::RunBatchProgram({"--report-from", json, "--html", out + "/out.html"});
    EXPECT_EQ(run.status, 2) << c.what << "\n" << run.err;
    EXPECT_NE(run.err.find(json + ": not a quorel-batch JSON document: " + c.message), std::string::npos)
        << c.what << "\n"
        << run.err;
    const std::set<std::string> left = quorel_test::Entries(out);
    EXPECT_TRUE(left.empty()) << c.what << ": " << testing::PrintToString(left);
  }
}

TEST(ReportFromRun, JsonLinesDrawTheDocumentsPageAndACutStreamNothing) {
  quorel_test::TempDir dir;
  const std::string ref = batch_test::Example("reference.pdb"), target = batch_test::Example("target.pdb");
  const batch_test::BatchRun run =
      batch_test::RunBatchProgram({"-q", "--tsv", "/dev/null", "--json", dir.File("r.json"), "--jsonl",
                                   dir.File("r.jsonl"), ref, target, dir.File("missing.pdb")});
  ASSERT_EQ(run.status, 1) << run.err;
  std::string pages[2];
  for (int k = 0; k < 2; ++k) {
    const std::string source = dir.File(k ? "r.jsonl" : "r.json"), plots = dir.File(k ? "pl" : "pj");
    const batch_test::BatchRun from = batch_test::RunBatchProgram(
        {"--report-from", source, "--html", dir.File("p.html"), "--plots", plots, "--threshold", "0.5"});
    ASSERT_EQ(from.status, 0) << source << "\n" << from.err;
    pages[k] = quorel_test::ReadFile(dir.File("p.html"));
  }
  EXPECT_EQ(pages[0], pages[1]);
  EXPECT_NE(pages[0].find("missing.pdb"), std::string::npos);
  const std::set<std::string> charts = quorel_test::Entries(dir.File("pj"));
  EXPECT_EQ(quorel_test::Entries(dir.File("pl")), charts);
  for (const std::string& chart : charts)
    EXPECT_EQ(quorel_test::ReadFile(dir.File("pl/" + chart)), quorel_test::ReadFile(dir.File("pj/" + chart)));

  // Cut in the third line: two rows were read, and no page is left.
  const std::string lines = quorel_test::ReadFile(dir.File("r.jsonl"));
  const std::size_t third = lines.find('\n', lines.find('\n') + 1) + 1;
  const std::string cut = dir.Write("cut.jsonl", lines.substr(0, third + 50));
  const std::string out = dir.File("out");
  std::filesystem::create_directory(out);
  const batch_test::BatchRun bad =
      batch_test::RunBatchProgram({"--report-from", cut, "--html", out + "/p.html"});
  EXPECT_EQ(bad.status, 2) << bad.err;
  EXPECT_NE(bad.err.find(cut + ": parse error at line 3"), std::string::npos) << bad.err;
  EXPECT_TRUE(quorel_test::Entries(out).empty());
}

TEST(ReportRun, NoRoomForThePagesRowsExitsTwoAndLeavesNoFile) {
  // The table's rows wait in a file in TMPDIR; one that cannot be made
  // fails the run before the page is written.
  quorel_test::TempDir dir;
  const std::string out = dir.File("out");
  std::filesystem::create_directory(out);
  // Through env, so that only the batch sees the missing directory.
  const quorel_test::ProgramResult run = quorel_test::RunProgram(
      "/usr/bin/env",
      {"TMPDIR=" + dir.File("missing"), QUOREL_BATCH_BINARY, "-q", "--tsv", "/dev/null", "--html",
       out + "/page.html", batch_test::Example("reference.pdb"), batch_test::Example("target.pdb")},
      quorel_test::RunOptions{});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("cannot make the report's temporary file in " + dir.File("missing")),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(quorel_test::Entries(out).empty());
}

}  // namespace
