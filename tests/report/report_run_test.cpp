// quorel-batch --report-from on documents nested far too deep: the run
// stops with status 2 and the place, and leaves nothing where the page
// was to go.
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

}  // namespace
