// Reading results back: the JSON document and its JSON Lines form give
// the rows that were written, at any length, and bad input fails with
// its place.
#include "results/json_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "results/tables.h"
#include "support/test_support.h"

using namespace quorel;
using namespace quorel::results;

namespace {

// Makes a residue that is present. LongRow marks a gap with a default ResidueRef instead and
// relies on its present flag being false.
ResidueRef Res(const char* chain, std::int32_t number, const char* name, char icode = ' ') {
  ResidueRef r;
  r.present = true;
  r.chain = chain;
  r.number = number;
  r.icode = icode;
  r.name = name;
  return r;
}

// A compared row of n columns with every kind of entry: gaps on either
// side, insertion codes, negative numbers, missing figures, a mutation
// every 100 columns, and numbers that only %.17g keeps.
Row LongRow(int n) {
  Row row;
  // The quotes need escaping and the two-byte UTF-8 character must come through unchanged. The
  // malformed cases below also find their place by the leading "long".
  row.target = "long \"\xC3\xA5\".pdb";
  row.ok = row.has_alignment = row.has_fit = true;
  row.aligned = static_cast<std::size_t>(n);
  row.identical = static_cast<std::size_t>(n - n / 100);
  row.fitted_atoms = static_cast<std::size_t>(4 * n);
  row.rmsd = 1.0 / 3.0;
  row.target_residues = row.reference_residues = static_cast<std::size_t>(n);
  row.motion.R.m[0][1] = -0.0;  // the sign of a zero is kept
  row.motion.t = {-0.0, 1e-300, -123456.78901234567};
  // The line break has to be written escaped, or the row would take two lines in the JSON Lines
  // form.
  row.warnings = {"long.pdb: line\nbreak", "w2"};
  for (int k = 0; k < n; ++k) {
    ResidueRow c;
    // Numbers start at -5, but column 0 is a gap on both sides, so the first reference present is
    // column 1 with number -4. A malformed case below searches for that "-4".
    c.reference = Res(k % 2 ? "A" : "", k - 5, "ALA", k % 7 == 0 ? 'B' : ' ');
    c.target = Res("A", k + 1, k % 100 == 50 ? "GLY" : "ALA");
    if (k % 13 == 0) c.target = ResidueRef{};
    if (k % 17 == 0) c.reference = ResidueRef{};
    // Set after the gaps, since the flags and figures below depend on it. Column 650 would be a
    // mutation by k % 100, but 650 = 13 * 50 makes its target a gap, so it gets none.
    c.aligned = c.reference.present && c.target.present;
    c.mutated = c.aligned && k % 100 == 50;
    c.atoms = c.aligned ? 4 : 0;
    if (c.aligned) {
      c.rmsd = 0.1 + (k % 97) * 0.0301;
      c.ca_deviation = std::sqrt(static_cast<double>(k));
      // Columns divisible by 5 leave heavy_rmsd at its default while the other two figures are
      // set.
      if (k % 5) c.heavy_rmsd = 2.0 / (k + 1);
    }
    if (c.mutated) {
      MutationRow m;
      // The notation takes the target's number, k + 1: column 50 gives "A:A51G", although its
      // reference residue is number 45.
      m.notation = "A:A" + std::to_string(k + 1) + "G";
      m.reference = c.reference;
      m.target = c.target;
      m.local_rmsd = 0.4 + k * 1e-7;
      // True for columns 50, 250 and 450, false for 150 and 350, so a long row carries both
      // values.
      m.window_shifted = k % 200 == 50;
      row.mutations.push_back(m);
    }
    row.residues.push_back(c);
  }
  return row;
}

struct Read {
  io::Status status;
  std::vector<RunHead> heads;
  std::vector<Row> rows;
};

// Collects what the callbacks deliver, in order of arrival; rows delivered before a failure stay
// in the result. The check in the row callback applies to each file read here, good or bad:
// exactly one head must have come before a row.
Read ReadFile(const std::string& path) {
  Read r;
  r.status = ReadJson(
      path, [&](const RunHead& h) { r.heads.push_back(h); },
      [&](const Row& row) {
        EXPECT_EQ(r.heads.size(), 1u) << "a row before the head";
        r.rows.push_back(row);
      });
  return r;
}

// Fit by CA, so that a reader which ignored the options and gave the default head, with fit
// "backbone", would be noticed.
RunOptions Options() {
  RunOptions o;
  o.compare.fit = FitAtoms::kCA;
  o.compare.window = 8;
  o.compare.exclude_mutated = true;
  o.all_models = true;
  return o;
}

}  // namespace

TEST(ReadJson, LongResultsReadBackAsWrittenFromBothForms) {
  const Row longer = LongRow(50000);
  const Row failed = FailedRow("bad.pdb", 3, "bad.pdb: neither PDB nor mmCIF");
  const RunOptions o = Options();
  quorel_test::TempDir dir;
  // The document is joined from separately written pieces; the flag of JsonResult is true for the
  // first result and false for the one after it.
  const std::string doc = dir.Write(
      "r.json", JsonHead("ref.pdb", o) + JsonResult(longer, true) + JsonResult(failed, false) + JsonTail());
  // The row read back is written out again and compared with this line, so one comparison covers
  // every field that JsonLine writes.
  const std::string want = JsonLine(longer);
  const std::string lines = dir.Write("r.jsonl", JsonLinesHead("ref.pdb", o) + want + JsonLine(failed));
  for (const std::string& path : {doc, lines}) {
    const Read r = ReadFile(path);
    ASSERT_TRUE(r.status.ok) << r.status.error;
    ASSERT_EQ(r.heads.size(), 1u);
    EXPECT_EQ(r.heads[0].reference, "ref.pdb");
    EXPECT_EQ(r.heads[0].fit, "ca");
    EXPECT_EQ(r.heads[0].models, "all");
    EXPECT_EQ(r.heads[0].window, 8);
    EXPECT_TRUE(r.heads[0].exclude_mutated);
    ASSERT_EQ(r.rows.size(), 2u) << path;
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both lines of 50000 columns on a
    // mismatch.
    EXPECT_TRUE(JsonLine(r.rows[0]) == want) << path;
    EXPECT_EQ(JsonLine(r.rows[1]), JsonLine(failed)) << path;
    // -0.0 == 0.0 holds, so a lost sign shows only through signbit.
    EXPECT_TRUE(std::signbit(r.rows[0].motion.t.x));
  }
}

TEST(ReadJson, JsonLinesOfShardsRowsAloneAndAHeadAlone) {
  const RunOptions o = Options();
  const Row a = LongRow(3), b = FailedRow("b.pdb", 1, "b.pdb: cannot open");
  quorel_test::TempDir dir;
  // Two shards concatenated: the first head is the run's, rows in order.
  Read r = ReadFile(dir.Write("s.jsonl", JsonLinesHead("ref.pdb", o) + JsonLine(a) + "\n" +
                                             JsonLinesHead("other.pdb", RunOptions{}) + JsonLine(b) +
                                             JsonLine(a)));
  ASSERT_TRUE(r.status.ok) << r.status.error;
  ASSERT_EQ(r.heads.size(), 1u);
  EXPECT_EQ(r.heads[0].reference, "ref.pdb");
  // JsonLine ends its own line, so the extra "\n" between the shards makes a blank line; neither
  // it nor the second head yields a row.
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[1].target, "b.pdb");
  // Rows without a head line: the default head.
  r = ReadFile(dir.Write("rows.jsonl", JsonLine(b) + JsonLine(a)));
  ASSERT_TRUE(r.status.ok) << r.status.error;
  ASSERT_EQ(r.heads.size(), 1u);
  // The head callback is still called once, ahead of the rows, with an empty reference.
  EXPECT_EQ(r.heads[0].reference, "");
  EXPECT_EQ(r.heads[0].fit, "backbone");
  EXPECT_EQ(r.rows.size(), 2u);
  // A head and no rows: a run of nothing.
  r = ReadFile(dir.Write("head.jsonl", JsonLinesHead("ref.pdb", o)));
  ASSERT_TRUE(r.status.ok) << r.status.error;
  EXPECT_EQ(r.heads.size(), 1u);
  EXPECT_TRUE(r.rows.empty());
}

TEST(ReadJson, MalformedInputFailsWithItsPlace) {
  const std::string head = JsonHead("ref.pdb", RunOptions{});
  const std::string line_head = JsonLinesHead("ref.pdb", RunOptions{});
  const Row row = LongRow(3);
  const std::string result = JsonResult(row, true), line = JsonLine(row);
  // Replaces the first occurrence only. If the text is not found, replace() gets npos and throws
  // std::out_of_range, so a change in the written form cannot quietly leave a case unaltered.
  const auto with = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "parse error at line 1, column 1: a value expected at the end of the input"},
      {head + result.substr(0, result.size() / 2), "parse error at line"},
      {head + with(result, "\"long", "\"\\qlong") + JsonTail(), "not an escape"},
      {head + with(result, "\"long", "\"\xC0\xAF") + JsonTail(), "ill-formed UTF-8"},
      {head + with(result, "\"long", "\"\\ud800x") + JsonTail(), "a high surrogate alone"},
      {head + with(result, "\"long", "\"\tlong") + JsonTail(), "control character in a string"},
      {head + with(result, "\"rmsd\":0.3", "\"rmsd\":1e999") + JsonTail(), "number out of range"},
      {head + with(result, "\"rmsd\":0.3", "\"rmsd\":-x") + JsonTail(), "a digit expected"},
      {head + result + JsonTail() + "{}", "text after the document"},
      {head + with(result, "\"model\":1", "\"model\":1099511627776") + JsonTail(),
       "not a quorel-batch JSON document: result 1: \"model\" is not a whole number"},
      {"{\"reference\":\"r\"}", "not a quorel-batch JSON document: missing \"results\""},
      {line_head + line + "[1]\n", "not quorel-batch JSON Lines: line 3: not an object"},
      {line_head + with(line, "\"long", "1,\"x\":\""), "line 2: \"target\" is not a string"},
      {line_head + line + with(line, "\"ref_number\":\"-4\"", "\"ref_number\":\"x\""),
       "line 3: residue number \"x\" is not a number"},
      {line_head + "\n\n" + line.substr(0, 40), "parse error at line 4"},
      {line_head + "{\"reference\":\"r\"}\n", "line 2: missing \"options\""},
  };
  quorel_test::TempDir dir;
  for (const auto& c : cases) {
    // Both forms are written under the name bad.json, yet the JSON Lines messages are expected for
    // some: the content decides the form, not the suffix.
    const std::string path = dir.Write("bad.json", c.text);
    const Read r = ReadFile(path);
    EXPECT_FALSE(r.status.ok) << c.message;
    // rfind from position 0 can match only at the start, so this demands that the error opens with
    // the path.
    EXPECT_EQ(r.status.error.rfind(path + ": ", 0), 0u) << r.status.error;
    EXPECT_NE(r.status.error.find(c.message), std::string::npos) << c.message << "\n" << r.status.error;
  }
}
