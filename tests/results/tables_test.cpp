// Output text of rows built from fake comparisons: the TSV columns, the
// per-residue rows, JSON escaping and numbers that read back exactly.
#include "results/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "json_check.h"
#include "results/figures.h"
#include "results/json_read.h"
#include "results/row.h"
#include "support/test_support.h"

using namespace quorel;
using namespace quorel::results;

namespace {

// Two chains of two residues each; the second reference residue is 7A.
Structure Small(const char* chain, const char* second_name) {
  Structure s;
  // Each fake holds one model with one chain and its residues at indexes 0 and 1. The target and
  // reference fields in Fake() are these indexes, so reordering the residues changes every
  // expected row.
  s.models.push_back({1, 0, 1});
  s.chains.push_back({chain, 1, 0, 2});
  Residue a;
  a.number = 6;
  a.name = "ALA";
  Residue b;
  b.number = 7;
  b.icode = 'A';
  b.name = std::string_view(second_name);
  s.residues = {a, b};
  return s;
}

// The target side, its residue 6 read from a modified residue's record.
Structure Target() {
  // Numbers and insertion codes match the reference's, so only the second residue's name tells the
  // two sides apart, and that is the mutation.
  Structure s = Small("B", "VAL");
  s.residues[0].modified = true;
  s.residues[0].file_name = "ALX";
  return s;
}

// Residue 6 aligned, 7 mutated I->V, a reference-only column at the end
// and an unmodelled reference residue after it.
Comparison Fake() {
  Comparison c;
  // The target chain comes first, so the summary prints this pair as B=A.
  c.chain_pairs.push_back({"B", "A", "AV", "AI", "AV-", "AIX"});
  ResiduePair p1;
  p1.target = 0;
  p1.reference = 0;
  p1.aligned = true;
  p1.fit_atoms = 4;
  // These values show the rounding of the text tables: 0.12345 prints as 0.123, 0.0005 as 0.001
  // and a third as 0.333, while JSON carries the full double.
  p1.rmsd = 0.12345;
  p1.ca_deviation = 0.0005;
  p1.heavy_rmsd = 1.0 / 3.0;
  p1.lddt = 0.75;
  p1.pruned = 0.0;
  // The copy keeps the first pair's rmsd, deviation and lddt, so the two rows differ just in what
  // is set below. The NaN heavy_rmsd must come out as a dash in the table and as null in JSON.
  ResiduePair p2 = p1;
  p2.target = 1;
  p2.reference = 1;
  p2.mutated = true;
  p2.heavy_rmsd = kNaN;
  p2.pruned = 1.0;
  // The target index keeps its default, which is what makes the target's chain, number and name
  // print as dashes. The reference index points at residue 7A again, so that residue appears in
  // two rows.
  ResiduePair gap;
  gap.reference = 1;
  gap.status = ColumnStatus::kCTermMissing;
  ResiduePair unmodelled;
  unmodelled.status = ColumnStatus::kUnmodelled;
  // An index into c.unmodelled below, not into the residues. The row takes its chain, number and
  // name from that entry: A, 8 and GLY.
  unmodelled.reference_unmodelled = 0;
  c.columns = {p1, p2, gap, unmodelled};
  c.unmodelled = {{Side::kReference, 0, "A", "GLY", 'G', 8, ' ', 2}};
  c.c_term_missing = 1;
  // The entry feeds the indel list and the JSON kind, with 0 deleted and 1 inserted. It does not
  // move the summary's insertions and deletions counts, which stay 0 in the expected line.
  c.indels = {{IndelKind::kDuplication, "A:A6dup", 0, 0, 0, 1}};
  c.modifications = {{"A:A6(ALX)", 0, 0, 0}};
  Mutation m;
  m.notation = "A:I7AV";
  m.target = 1;
  m.reference = 1;
  m.column = 1;
  m.local_rmsd = 0.25;
  m.window_rmsd = kNaN;
  m.window_shifted = true;
  m.window_pairs = 5;
  m.env_residues = 1;
  m.env_lddt = 0.625;
  // A residue index here, but a name once it is in a row: index 0 becomes A:A6, the reference
  // residue, as the reading test expects.
  m.env_above = {0};
  c.mutations = {m};
  // The flags in c.scores say which scores this comparison has. A value whose flag is off prints
  // as a dash even when the column is shown, so each value is set along with its flag.
  c.scores.lddt = true;
  c.lddt = 0.8125;
  c.lddt_ca = 0.9;
  c.scores.prune = true;
  c.pruned_rmsd = 0.0625;
  c.rmsd_all = 1.125;
  c.pruned_pairs = 1;
  c.scores.tm = c.scores.gdt = true;
  c.tm_score = 0.71875;
  c.tm_score_target = 0.6875;
  c.gdt_ts = 62.5;
  c.gdt_ha = 43.75;
  c.unpaired_reference = {"C", "D"};
  // The length is what counts: eight atoms give the fitted_atoms column its 8, which agrees with
  // two paired residues of 4 fitted atoms each.
  c.fit_target_atoms.assign(8, 0);
  c.fit_reference_atoms.assign(8, 0);
  c.rmsd = 0.1234567;
  // Ratios are derived from these counts: identity is 1 of 2 aligned, or 0.5000, and coverage is 2
  // aligned of 3 reference residues, or 0.6667.
  c.aligned = 2;
  c.identical = 1;
  c.target_residues = 2;
  c.reference_residues = 3;
  // Only the shift is set, so the rotation stays the identity that the JSON test expects. The 0.1
  // has no exact double and shows there as 0.10000000000000001.
  c.motion.t = {1.5, -2.0, 0.1};
  return c;
}

// Every optional figure shown: the scores and the pruned fit's.
ScoreSet Every() {
  ScoreSet s = ScoreSet::All();
  s.prune = true;
  return s;
}

}  // namespace

// Four rows go through the same columns: a good comparison, a file that could not be read, a fit
// that failed after aligning, and chains that could not be paired. The header is spelled out in
// full, so a column added, renamed or moved fails here first.
TEST(Format, SummaryRowsOkAndFailed) {
  const Structure t = Target(), r = Small("A", "ILE");
  const Row row = MakeRow("dir/x.pdb", 2, t, r, Fake());
  EXPECT_EQ(
      SummaryHeader(),
      "target\tmodel\tstatus\taligned\tidentity\tmutations\tfitted_atoms\trmsd\tmutation_list\terror\t"
      "target_residues\treference_residues\tchain_pairs\tunpaired_chains\tcoverage\tinsertions\tdeletions\t"
      "indel_list\tn_term_missing\tc_term_missing\tunmodelled\tunmodelled_list\tmodifications\t"
      "modification_list\n");
  EXPECT_EQ(SummaryLine(row),
            "dir/x.pdb\t2\tok\t2\t0.5000\t1\t8\t0.123\tA:I7AV\t-\t2\t3\tB=A\treference "
            "C,D\t0.6667\t0\t0\tA:A6dup\t0\t"
            "1\t1\tref:A:G8\t1\tA:A6(ALX)\n");

  // A read failure fills nothing; its message loses tabs and line ends.
  EXPECT_EQ(
      SummaryLine(FailedRow("bad\tname.pdb", 1, "bad.pdb:3: no\tgood\r\nat all")),
      "bad name.pdb\t1\terror\t-\t-\t-\t-\t-\t-\tbad.pdb:3: no good  at all\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-"
      "\t-\t-\t-\n");

  // A comparison that failed after aligning keeps the alignment's counts.
  Comparison failed = Fake();
  // The fake still holds eight fitted atoms and an rmsd, yet both columns must become dashes,
  // because the status says the fit cannot be used. What was known before the fit stays.
  failed.status = CompareStatus::kNotFinite;
  failed.error = "the fit is not finite";
  EXPECT_EQ(SummaryLine(MakeRow("y.pdb", 1, t, r, failed)),
            "y.pdb\t1\terror\t2\t0.5000\t1\t-\t-\tA:I7AV\tthe fit is not finite\t2\t3\tB=A\treference "
            "C,D\t0.6667\t0\t0\tA:A6dup\t0\t1\t1\tref:A:G8\t1\tA:A6(ALX)\n");

  // Nothing was aligned, so the zero counts of this default comparison must print as dashes. A
  // printed 0 would read as a measured result.
  Comparison chains;
  chains.status = CompareStatus::kChainPairing;
  chains.error = "cannot pair the chains; give --chains";
  EXPECT_EQ(
      SummaryLine(MakeRow("z.pdb", 1, t, r, chains)),
      "z.pdb\t1\terror\t-\t-\t-\t-\t-\t-\tcannot pair the chains; give --chains\t-\t-\t-\t-\t-\t-\t-\t-\t-"
      "\t-\t-\t-\t-\t-\n");
}

TEST(Format, ResidueRowsWithGapsAndMissingValues) {
  // A blank chain name prints as an underscore, so the field is never just a space. The last
  // expected row still says A, since an unmodelled residue brings its own chain name.
  const Row row = MakeRow("x.pdb", 1, Target(), Small(" ", "ILE"), Fake());
  EXPECT_EQ(ResidueLines(row),
            "x.pdb\t1\t_\t6\tALA\tB\t6\tALA\t0\t4\t0.123\t0.001\t0.333\tpaired\t-\tALX\n"
            "x.pdb\t1\t_\t7A\tILE\tB\t7A\tVAL\t1\t4\t0.123\t0.001\t-\tpaired\t-\t-\n"
            "x.pdb\t1\t_\t7A\tILE\t-\t-\t-\t0\t-\t-\t-\t-\tc_term_missing\t-\t-\n"
            "x.pdb\t1\tA\t8\tGLY\t-\t-\t-\t0\t-\t-\t-\t-\tunmodelled\t-\t-\n");
  // A failed row has no residues, and the result is then an empty string, not a header or a row of
  // dashes.
  EXPECT_EQ(ResidueLines(FailedRow("x.pdb", 1, "no")), "");
  // An insertion code is any byte of its column: a tab or line end is a space.
  Structure tab = Target();
  tab.residues[1].icode = '\t';
  // The search text begins with the previous row's line end and closes with its own, so it matches
  // one whole row and a raw tab in the code would break it.
  const std::string lines = ResidueLines(MakeRow("x.pdb", 1, tab, Small("A", "ILE"), Fake()));
  EXPECT_NE(lines.find("\n"
                       "x.pdb\t1\tA\t7A\tILE\tB\t7 \tVAL\t1\t4\t0.123\t0.001\t-\tpaired\t-\t-\n"),
            std::string::npos)
      << lines;
  // Infinity is treated like NaN: any value that is not finite is a dash.
  EXPECT_EQ(FixedOrDash(std::numeric_limits<double>::infinity(), 3), "-");
}

TEST(Format, JsonStringEscapes) {
  // Both sides are std::string, not char pointers, so that an input can carry a NUL byte; the
  // cases that need it give their length explicitly.
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82",
       "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82\""},  // valid UTF-8 kept
      {"a\xff"
       "b",
       "\"a\\ufffdb\""},                                         // not UTF-8 at all
      {"\xc3", "\"\\ufffd\""},                                   // cut short at the end
      {"\xc3(", "\"\\ufffd(\""},                                 // bad continuation
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                        // overlong
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    // The exact text fixes the chosen form of each escape, while the checker separately confirms
    // that a JSON parser would accept it.
    EXPECT_EQ(JsonString(c.in), c.out) << c.in;
    EXPECT_TRUE(batch_test::IsValidJson(JsonString(c.in))) << c.in;
  }
}

TEST(Format, JsonNumbersReadBackExactly) {
  // The list reaches the ends of the double range, from 5e-324, the smallest subnormal, to the
  // largest finite value, with fractions such as 0.1 that need up to 17 digits to come back
  // unchanged.
  for (double v : {0.0, 0.1, 1.0 / 3.0, -2.5e-300, 6.02214076e23, 0.98989898989898994, 5e-324,
                   std::numeric_limits<double>::max()}) {
    const std::string text = JsonNumber(v);
    // Equality is exact on purpose: a tolerance would hide a lost last digit.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    EXPECT_TRUE(batch_test::IsValidJson(text)) << text;
  }
  // JSON has no spelling for NaN or infinity, so null stands in for both.
  EXPECT_EQ(JsonNumber(kNaN), "null");
  EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), "null");
}

TEST(Format, JsonDocument) {
  const std::string reference = "ref \"1\".pdb";
  RunOptions o;
  o.compare.chains = {{"A", "B"}};
  o.ref_model = 2;
  const Row ok = MakeRow("x.pdb", 1, Target(), Small("A", "ILE"), Fake());
  // The name holds a byte that is not UTF-8 and the warning below holds a tab; both must be
  // escaped for the document to stay valid.
  Row failed = FailedRow("y\xff.pdb", 1, "y.pdb: cannot open");
  failed.warnings = {"y.pdb:4: odd\trecord"};
  // The pieces make one document only in this order. The flag tells JsonResult whether it is the
  // first in the array: true writes no separator, false puts a comma in front.
  const std::string doc =
      JsonHead(reference, o) + JsonResult(ok, true) + JsonResult(failed, false) + JsonTail();
  ASSERT_TRUE(batch_test::IsValidJson(doc)) << doc;
  EXPECT_EQ(
      JsonHead(reference, o),
      "{\"reference\":\"ref "
      "\\\"1\\\".pdb\",\n\"options\":{\"chains\":[{\"target\":\"A\",\"reference\":\"B\"}],"
      "\"models\":\"first\",\"ref_model\":2,\"fit\":\"backbone\",\"exclude_mutated\":false,\"window\":16,"
      "\"min_identity\":0.5,\"min_coverage\":0,\"aliases\":true,\"scores\":\"none\"},\n\"results\":[");
  const std::string r = JsonResult(ok, true);
  // Fragments are searched for instead of the whole text being compared. The commas and colons
  // around them matter: they tie a value to its key and show which key follows it. The
  // c_term_missing object shows that every target field of a gap is null.
  for (const char* part :
       {"\"identity\":0.5,", "\"mutation_count\":1,", "\"rmsd\":0.1234567,", "\"mutation_list\":[\"A:I7AV\"]",
        "\"error\":null,\"failure\":null,", "\"chain_pairs\":\"B=A\",\"unpaired_chains\":\"reference C,D\"",
        "\"rotation\":[[1,0,0],[0,1,0],[0,0,1]]", "\"translation\":[1.5,-2,0.10000000000000001]",
        "{\"notation\":\"A:I7AV\",\"reference\":{\"chain\":\"A\",\"number\":7,\"icode\":\"A\",\"name\":"
        "\"ILE\"},"
        "\"target\":{\"chain\":\"B\",\"number\":7,\"icode\":\"A\",\"name\":\"VAL\"},\"local_rmsd\":0.25,"
        "\"window_rmsd\":null,\"window_shifted\":true,\"window_pairs\":5}",
        "{\"ref_chain\":\"A\",\"ref_number\":\"7A\",\"ref_name\":\"ILE\",\"target_chain\":null,"
        "\"target_number\":null,\"target_name\":null,\"mutated\":false,\"atoms\":null,\"rmsd\":null,"
        "\"ca_deviation\":null,\"heavy_rmsd\":null,\"status\":\"c_term_missing\",\"ref_modified\":null,"
        "\"target_modified\":null}",
        "\"status\":\"paired\",\"ref_modified\":null,\"target_modified\":\"ALX\"}",
        "\"indel_list\":[\"A:A6dup\"],", "\"unmodelled_list\":[\"ref:A:G8\"],",
        "\"indels\":[{\"notation\":\"A:A6dup\",\"kind\":\"duplication\",\"deleted\":0,\"inserted\":1}]"})
    EXPECT_NE(r.find(part), std::string::npos) << part << "\n" << r;
  const std::string f = JsonResult(failed, false);
  // A failed result keeps its keys: single figures become null, and lists become empty arrays
  // rather than null.
  for (const char* part : {"\"target\":\"y\\ufffd.pdb\"", "\"aligned\":null", "\"failure\":\"input\"",
                           "\"chain_pairs\":null", "\"rmsd\":null", "\"rotation\":null", "\"mutations\":[]",
                           "\"residues\":[]", "\"warnings\":[\"y.pdb:4: odd\\trecord\"]"})
    EXPECT_NE(f.find(part), std::string::npos) << part << "\n" << f;

  // JSON Lines: the same head and objects, one line each (a line end in a
  // text is escaped, so only the document's own breaks go).
  const auto one_line = [](std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
    return s;
  };
  // The lines head is an object closed on its own, while the document's head runs on into the
  // results array. Position head.size() - 2 is where the closing brace belongs, so cutting the
  // joined head there and adding the brace and line end must give the same text.
  const std::string head = JsonLinesHead(reference, o), line = JsonLine(ok);
  EXPECT_EQ(head, one_line(JsonHead(reference, o)).replace(head.size() - 2, std::string::npos, "}\n"));
  EXPECT_EQ(line, one_line(r) + "\n");
  // The first character of a later result is its separating comma, which a stand-alone line must
  // not have.
  EXPECT_EQ(JsonLine(failed), one_line(f.substr(1)) + "\n");
  // The first line end found must be the last character, so each text is exactly one line.
  for (const std::string& l : {head, line})
    EXPECT_TRUE(batch_test::IsValidJson(l) && l.find('\n') == l.size() - 1) << l;
}

// The tables are made from the figure lists: every declared figure gets
// its column, its JSON key and its way back from JSON.
namespace {

// Splits a table line at its tabs after dropping one line end. Empty fields are kept, so
// "a\t\tb\n" gives three fields and an empty line gives one; the column counts below depend on
// that.
std::vector<std::string> Fields(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
    out.push_back(line.substr(at, tab - at));
  out.push_back(line.substr(at));
  return out;
}

// NaN marks a missing figure and never equals itself, so two NaNs are counted as the same here.
bool SameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

TEST(Figures, EachHasItsColumnAndKeyOnce) {
  // Every score asked for: every figure has its column.
  const ScoreSet all = Every();
  const Row ok = MakeRow("x.pdb", 1, Target(), Small("A", "ILE"), Fake());
  const std::vector<std::string> head = Fields(SummaryHeader(all));
  EXPECT_EQ(Fields(SummaryLine(ok, all)).size(), head.size());
  // A failed row must be as wide as a good one, or its later columns would slip under the wrong
  // headings.
  EXPECT_EQ(Fields(SummaryLine(FailedRow("y.pdb", 1, "y.pdb: bad"), all)).size(), head.size());
  const std::string json = JsonResult(ok, true, all);
  // The search stops before the rotation, because the mutations and residues further on use some
  // of the same keys, such as rmsd, and would spoil the check that a key occurs once.
  const std::string summary = json.substr(0, json.find("\"rotation\""));
  for (const TargetFigure& f : kTargetFigures) {
    EXPECT_EQ(std::count(head.begin(), head.end(), f.name), 1) << f.name;
    EXPECT_EQ(
        Fields(SummaryLine(
            ok, all))[static_cast<std::size_t>(std::find(head.begin(), head.end(), f.name) - head.begin())],
        FigureText(ok, f))
        << f.name;
    // The opening quote is part of the key, so "rmsd" is not found inside "pruned_rmsd".
    const std::string key = std::string("\"") + f.json + "\":";
    ASSERT_NE(summary.find(key), std::string::npos) << key;
    // The first and last find agree only when the key occurs exactly once.
    EXPECT_EQ(summary.find(key), summary.rfind(key)) << key;
  }
  const std::vector<std::string> residue_head = Fields(ResidueHeader(all));
  const std::string lines = ResidueLines(ok, all);
  const std::vector<std::string> first = Fields(lines.substr(0, lines.find('\n') + 1));
  ASSERT_EQ(first.size(), residue_head.size());
  for (const ResidueFigure& f : kResidueFigures) {
    const auto at = std::find(residue_head.begin(), residue_head.end(), f.name);
    ASSERT_NE(at, residue_head.end()) << f.name;
    EXPECT_EQ(first[static_cast<std::size_t>(at - residue_head.begin())],
              FixedOrDash(ok.residues[0].*f.row, f.decimals));
    const double v = ok.residues[0].*f.row;
    // A flag is held as a double in the row, 0.0 or 1.0, but JSON writes it as false or true;
    // other figures are written as numbers.
    EXPECT_NE(json.find(std::string("\"") + f.name +
                        "\":" + (f.flag ? std::string(v != 0.0 ? "true" : "false") : JsonNumber(v))),
              std::string::npos)
        << f.name;
  }
}

TEST(Figures, TakenFromTheComparisonAndReadBackFromJson) {
  const Comparison c = Fake();
  const Row ok = MakeRow("x.pdb", 1, Target(), Small("A", "ILE"), c);
  const Row failed = FailedRow("y.pdb", 1, "y.pdb: bad");
  // The loop below pairs rows and columns by index, so there must be one row for each column, gaps
  // and unmodelled residues included.
  ASSERT_EQ(ok.residues.size(), c.columns.size());
  for (std::size_t i = 0; i < c.columns.size(); ++i)
    for (const ResidueFigure& f : kResidueFigures)
      EXPECT_TRUE(SameValue(ok.residues[i].*f.row, c.columns[i].*f.engine)) << f.name << " column " << i;

  quorel_test::TempDir dir;
  const std::string path = dir.File("r.json");
  {
    // The inner block closes the stream, which puts all of the text in the file before ReadJson
    // opens it.
    std::ofstream out(path, std::ios::binary);
    RunOptions run;
    run.compare.scores = Every();
    run.compare.prune = 1.5;
    out << JsonHead("ref.pdb", run) << JsonResult(ok, true, run.compare.scores)
        << JsonResult(failed, false, run.compare.scores) << JsonTail();
  }
  std::vector<Row> rows;
  double prune = 0.0;  // the head's cutoff, which the report draws from
  // ReadJson hands the head to the first function and each result, in turn, to the second.
  const quorel::io::Status read = ReadJson(
      path, [&](const RunHead& h) { prune = h.prune; }, [&](const Row& r) { rows.push_back(r); });
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(prune, 1.5);
  // Compared as table text, so a figure missing on both sides matches as a dash.
  for (const TargetFigure& f : kTargetFigures) {
    EXPECT_EQ(FigureText(rows[0], f), FigureText(ok, f)) << f.name;
    EXPECT_EQ(FigureText(rows[1], f), "-") << f.name;
  }
  EXPECT_EQ(rows[0].failure, "");
  EXPECT_EQ(rows[1].failure, "input");
  ASSERT_EQ(rows[0].mutations.size(), 1u);
  EXPECT_EQ(rows[0].mutations[0].window_pairs, 5);
  ASSERT_EQ(rows[0].residues.size(), ok.residues.size());
  for (std::size_t i = 0; i < ok.residues.size(); ++i)
    for (const ResidueFigure& f : kResidueFigures)
      EXPECT_TRUE(SameValue(rows[0].residues[i].*f.row, ok.residues[i].*f.row)) << f.name << " column " << i;
  // Statuses, modified names, indel kinds, unmodelled rows and the
  // mutation's environment too.
  EXPECT_EQ(JsonResult(rows[0], true, Every()), JsonResult(ok, true, Every()));
  EXPECT_EQ(rows[0].mutations[0].env_above, std::vector<std::string>{"A:A6"});
}

TEST(Figures, AScoreHasColumnsAndKeysOnlyWhenAsked) {
  const Row ok = MakeRow("x.pdb", 1, Target(), Small("A", "ILE"), Fake());
  ScoreSet lddt;
  lddt.lddt = true;
  // Each set is tried against the empty one, and the comparison works both ways: a key must be
  // there when its score is asked for and absent when it is not.
  for (const ScoreSet shown : {ScoreSet{}, lddt}) {
    const std::string text = SummaryHeader(shown) + ResidueHeader(shown) + JsonResult(ok, true, shown);
    for (const char* key : {"\tlddt", "\tlddt_ca", "\"lddt\":", "\"lddt_ca\":", "\"env_lddt\":"})
      EXPECT_EQ(text.find(key) != std::string::npos, shown.lddt) << key;
  }
  ScoreSet prune;
  prune.prune = true;
  for (const ScoreSet shown : {ScoreSet{}, prune}) {
    RunOptions run;
    // The cutoff lives in the run options, apart from the set of shown scores, so both are
    // switched together. With 0.0 the head must not contain the 2.5.
    run.compare.prune = shown.prune ? 2.5 : 0.0;
    const std::string text =
        SummaryHeader(shown) + ResidueHeader(shown) + JsonHead("r.pdb", run) + JsonResult(ok, true, shown);
    for (const char* key : {"\tpruned_rmsd", "\tpruned_pairs", "\trmsd_all", "\tpruned\t",
                            "\"pruned\":", "\"pruned_rmsd\":", "\"prune\":2.5"})
      EXPECT_EQ(text.find(key) != std::string::npos, shown.prune) << key;
  }
  // The pruned fit's columns come last, the residue flag as 1 or 0.
  EXPECT_EQ(Fields(SummaryHeader(prune)).back(), "rmsd_all");
  // Field 13 is the status in a plain row; with pruning shown, the pruned flag takes that place,
  // right after heavy_rmsd.
  EXPECT_EQ(Fields(ResidueLines(ok, prune))[13], "0");
  ScoreSet tm, gdt;
  tm.tm = true;
  gdt.gdt = true;
  for (const ScoreSet shown : {ScoreSet{}, tm, gdt, ScoreSet::All()}) {
    const std::string text = SummaryHeader(shown) + JsonResult(ok, true, shown);
    // The tabs on both sides of tm_score keep tm_score_target from passing for it.
    for (const char* key : {"\ttm_score\t", "\ttm_score_target", "\"tm_score\":", "\"tm_score_target\":"})
      EXPECT_EQ(text.find(key) != std::string::npos, shown.tm) << key;
    for (const char* key : {"\tgdt_ts", "\tgdt_ha", "\"gdt_ts\":", "\"gdt_ha\":"})
      EXPECT_EQ(text.find(key) != std::string::npos, shown.gdt) << key;
  }
  // The row's own value, not the run's choice, says whether it has one.
  Row none = ok;
  // The lddt values are still in the row; clearing the flags alone must turn them into dashes.
  none.scores = {};
  EXPECT_EQ(Fields(SummaryLine(none, lddt)).back(), "-");
  EXPECT_EQ(Fields(SummaryLine(ok, lddt)).back(), "0.9000");
}

TEST(Format, JsonStringForScriptEscapesWhatEndsOrBreaksIt) {
  // Holds what could end a script element or open a comment, the two Unicode line separators, and
  // a genuine U+FFFD next to a byte that is not UTF-8.
  const std::string text = "</script><!-- & \b\f\x01 \xE2\x80\xA8\xE2\x80\xA9 \xEF\xBF\xBD\xFF \xC3\xA5";
  EXPECT_EQ(JsonString(text),
            "\"</script><!-- & \\b\\f\\u0001 \xE2\x80\xA8\xE2\x80\xA9 \xEF\xBF\xBD\\ufffd \xC3\xA5\"");
  const std::string script = JsonString(text, JsonPlace::kScript);
  EXPECT_EQ(script,
            "\"\\u003c/script\\u003e\\u003c!-- \\u0026 \\u0008\\u000c\\u0001 \\u2028\\u2029 \\ufffd\\ufffd "
            "\xC3\xA5\"");
  EXPECT_EQ(script.find('<'), std::string::npos);
  EXPECT_TRUE(batch_test::IsValidJson(script));
}
