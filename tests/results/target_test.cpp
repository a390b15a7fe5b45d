// The per-target comparison that quorel-batch and Python share: models
// chosen, one row each, failures caught into rows and messages, and many
// targets in input order whatever the threads.
#include "results/target.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dictionary.h"
#include "formats/read.h"
#include "results/tables.h"
#include "support/test_support.h"

using namespace quorel;
using namespace quorel::results;

namespace {

// Loaded on first use and then shared by the tests in this file, so the dictionary is parsed once.
// Callers get a const reference and cannot change it for one another.
const Dictionary& Shipped() {
  static const Dictionary d = Dictionary::Load(QUOREL_DICTIONARY);
  return d;
}

// What the reader notes in diagnostics is dropped here; a test that wants a read note passes its
// own to CompareTarget.
std::shared_ptr<const Structure> ReadPath(const std::string& path) {
  BuildOptions build;
  Diagnostics diagnostics;
  return std::make_shared<const Structure>(ReadStructure(path, Shipped(), build, diagnostics));
}

std::shared_ptr<const Structure> Read(const std::string& name) {
  return ReadPath(quorel_test::DataPath(name));
}

// The ATOM records of a test file once per serial, as models.
std::string Models(const std::string& name, const std::vector<int>& serials) {
  const std::string text = quorel_test::ReadFile(quorel_test::DataPath(name));
  std::string atoms;
  // Walks the text line by line. A last line without a line end stops at the end of the text, and
  // each kept line gets a fresh one, so the copies join cleanly.
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, 5, "ATOM ") == 0) atoms += text.substr(at, end - at) + "\n";
  }
  std::string out;
  for (const int k : serials) {
    char head[32];
    // The serial fills columns 11 to 14, where the PDB format has it, so serial 3 gives "MODEL"
    // followed by eight blanks and the 3.
    std::snprintf(head, sizeof head, "MODEL     %4d\n", k);
    out += head + atoms + "ENDMDL\n";
  }
  return out + "END\n";
}

TEST(CompareTarget, EveryModelGetsItsRowAndAFailingStepFailsOnlyItsOwn) {
  quorel_test::TempDir dir;
  const std::string path = dir.File("models.pdb");
  {
    std::ofstream out(path, std::ios::binary);
    // The serials have gaps, so a row that reported the model's position instead of its serial
    // would be caught.
    out << Models("ubi_cut.pdb", {3, 5, 9});
  }
  const auto target = ReadPath(path);
  ASSERT_EQ(target->models.size(), 3u);
  const Structure reference = *Read("ubi_cut.pdb");
  RunOptions options;
  // By default only the first model is compared. The reference is the same set of atoms, so the
  // fit must bring the rmsd down to rounding error.
  const TargetResult first = CompareTarget("t.pdb", target, {"t.pdb: read note"}, reference, options);
  ASSERT_EQ(first.models.size(), 1u);
  EXPECT_TRUE(first.models[0].row.ok);
  EXPECT_EQ(first.models[0].row.model, target->models.front().serial);
  EXPECT_NEAR(first.models[0].row.rmsd, 0.0, 1e-9);
  ASSERT_TRUE(first.models[0].comparison && first.models[0].target);
  ASSERT_FALSE(first.messages.empty());
  // Notes from reading come before the comparison's own, and reach both the result's messages and
  // the row's warnings.
  EXPECT_EQ(first.messages.front(), "t.pdb: read note");
  EXPECT_EQ(first.models[0].row.warnings.front(), "t.pdb: read note");

  options.all_models = true;
  std::vector<std::size_t> seen;
  const TargetResult all =
      CompareTarget("t.pdb", target, {}, reference, options, [&](ModelResult& m, std::size_t index) {
        seen.push_back(index);
        // The second model's step throws before it reaches the reset, so the comparison found
        // missing there later was dropped by the failure handling and not by this step.
        if (index == 1) throw std::runtime_error("no room for it");
        m.comparison.reset();
      });
  ASSERT_EQ(all.models.size(), target->models.size());
  // All three calls must have happened: the exception at index 1 does not stop the model after it.
  ASSERT_EQ(seen.size(), target->models.size());
  for (std::size_t k = 0; k < all.models.size(); ++k) {
    EXPECT_EQ(seen[k], k);
    EXPECT_EQ(all.models[k].row.model, target->models[k].serial);
    EXPECT_EQ(all.models[k].row.ok, k != 1) << k;
    EXPECT_FALSE(all.models[k].comparison) << k;  // dropped by the step, or never kept
  }
  // The exception's text is prefixed with the target's name, in the row and in the messages alike.
  EXPECT_EQ(all.models[1].row.error, "t.pdb: no room for it");
  EXPECT_EQ(all.messages.back(), "t.pdb: no room for it");
}

TEST(CompareTarget, RowsWithoutResiduesKeepEveryOtherFigure) {
  // A deletion, so the gaps' lists are made too; every score and the
  // pruned fit, so every summary column has a figure.
  const auto target = Read("ubi_del31_32.pdb");
  const Structure reference = *Read("pdb1ubi.pdb");
  RunOptions options;
  options.compare.scores = ScoreSet::All();
  options.compare.prune = 1.0;
  const Row with = CompareTarget("t.pdb", target, {}, reference, options).models.at(0).row;
  // Turns off just the residue rows; the comparison itself is the same as before.
  options.residue_rows = false;
  Row without = CompareTarget("t.pdb", target, {}, reference, options).models.at(0).row;
  ASSERT_TRUE(with.ok) << with.error;
  ASSERT_FALSE(with.residues.empty());
  // Without a gap in this pair the indel columns would be trivially equal, so the test insists on
  // one.
  ASSERT_FALSE(with.indels.empty());
  EXPECT_TRUE(without.residues.empty());
  EXPECT_EQ(SummaryLine(without, ScoreSet::All()), SummaryLine(with, ScoreSet::All()));
  // With the residues put back, the full JSON must match, which shows that the mutations, indels
  // and other lists did not depend on the rows.
  without.residues = with.residues;
  EXPECT_EQ(JsonResult(without, true, ScoreSet::All()), JsonResult(with, true, ScoreSet::All()));
  // Nor do the per-residue figures and the local fits change the summary.
  options.compare.residue_figures = false;
  options.compare.local_fits = false;
  const Row bare = CompareTarget("t.pdb", target, {}, reference, options).models.at(0).row;
  EXPECT_EQ(SummaryLine(bare, ScoreSet::All()), SummaryLine(with, ScoreSet::All()));
}

TEST(CompareTargets, InInputOrderWithUnreadableFilesAsFailedRows) {
  const auto ubi = Read("pdb1ubi.pdb");
  const Structure reference = *ubi;
  std::vector<TargetInput> inputs;
  // The kinds repeat in threes: 0 and 3 are structures already in memory, 1 and 4 are files that
  // do not exist, and 2 and 5 are files to read. A null structure means that the name is a path to
  // be read.
  for (int k = 0; k < 6; ++k) {
    if (k % 3 == 1)
      inputs.push_back({"missing" + std::to_string(k) + ".pdb", nullptr, {}});
    else if (k % 3 == 2)
      inputs.push_back({quorel_test::DataPath("ubi_cut.pdb"), nullptr, {}});
    else
      inputs.push_back({"given" + std::to_string(k), ubi, {}});
  }
  // The same inputs run on one thread and on three, so any difference comes from the threading.
  const std::vector<TargetResult> one = CompareTargets(inputs, reference, Shipped(), RunOptions{}, 1);
  const std::vector<TargetResult> three = CompareTargets(inputs, reference, Shipped(), RunOptions{}, 3);
  ASSERT_EQ(one.size(), inputs.size());
  ASSERT_EQ(three.size(), inputs.size());
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    ASSERT_EQ(one[k].models.size(), 1u);
    ASSERT_EQ(three[k].models.size(), 1u);
    const Row& a = one[k].models[0].row;
    const Row& b = three[k].models[0].row;
    // Names are matched by position, which is the check that results keep the input order.
    EXPECT_EQ(a.target, inputs[k].name);
    EXPECT_EQ(b.target, inputs[k].name);
    EXPECT_EQ(a.ok, k % 3 != 1) << k;
    EXPECT_EQ(a.error, b.error);
    EXPECT_EQ(a.aligned, b.aligned);
    EXPECT_EQ(a.has_fit, b.has_fit);
    if (a.has_fit) {
      // Exact equality, with no tolerance: the thread count must not change a single bit of the
      // rmsd.
      EXPECT_EQ(a.rmsd, b.rmsd);
    }
    if (k % 3 == 1) {
      // Only the start is checked, the name with a colon and a blank; the extra 2 in the length
      // counts those two characters.
      EXPECT_EQ(a.error.compare(0, inputs[k].name.size() + 2, inputs[k].name + ": "), 0) << a.error;
    }
  }
}

}  // namespace
