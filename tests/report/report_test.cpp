// The report's writers: escaping of names and content, tick and label
// thinning on long alignments, well-formed SVG in the edge cases, and the
// JSON reader against the batch's own writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "batch/format.h"
#include "report/assets.h"
#include "report/chart.h"
#include "report/escape.h"
#include "report/html.h"
#include "report/read_json.h"
#include "results/tables.h"
#include "support/test_support.h"
#include "xml_check.h"

namespace {

using quorel::results::MutationRow;
using quorel::results::ResidueRef;
using quorel::results::ResidueRow;
using quorel::results::Row;
using namespace quorel::report;

// Builds a residue that is there; tests turn a column into a gap by clearing present and aligned
// afterwards.
ResidueRef Res(const std::string& chain, int number, const std::string& name) {
  ResidueRef r;
  r.present = true;
  r.chain = chain;
  r.number = number;
  r.name = name;
  return r;
}

// n aligned columns of chain A, every tenth one mutated.
Row LongRow(int n, bool with_mutations) {
  // Residue k has number k + 1, and mutations sit at k = 0, 10, 20 and so on, so 30 columns give
  // three of them, the first at residue 1. Callers edit columns by index and rely on this offset.
  Row row;
  row.target = "long.pdb";
  row.ok = row.has_alignment = row.has_fit = true;
  row.aligned = static_cast<std::size_t>(n);
  row.rmsd = 0.5;
  for (int k = 0; k < n; ++k) {
    ResidueRow c;
    c.reference = Res("A", k + 1, "ALA");
    c.target = Res("A", k + 1, with_mutations && k % 10 == 0 ? "GLY" : "ALA");
    c.aligned = true;
    c.mutated = with_mutations && k % 10 == 0;
    // The periods 97 and 89 keep the two curves from repeating together. Long rows reach 0.1 + 96
    // * 0.03 = 2.98 here, above the threshold of 2.0 that many tests draw, while ca_deviation
    // stops at 0.05 + 88 * 0.02 = 1.81.
    c.rmsd = 0.1 + (k % 97) * 0.03;
    c.ca_deviation = 0.05 + (k % 89) * 0.02;
    if (c.mutated) {
      MutationRow m;
      m.notation = "A:A" + std::to_string(k + 1) + "G";
      m.reference = c.reference;
      m.target = c.target;
      m.local_rmsd = 0.4;
      row.mutations.push_back(m);
    }
    row.residues.push_back(c);
  }
  return row;
}

// Labels are centred on x, so each reaches half its width to both sides; touching is allowed. Only
// neighbours are compared, which needs ticks in ascending x, and fewer than two ticks pass
// unchecked.
void ExpectNoOverlap(const std::vector<Tick>& ticks, double font) {
  for (std::size_t k = 1; k < ticks.size(); ++k)
    EXPECT_GE(ticks[k].x - TextWidth(ticks[k].label, font) / 2,
              ticks[k - 1].x + TextWidth(ticks[k - 1].label, font) / 2)
        << ticks[k - 1].label << " and " << ticks[k].label;
}

TEST(ReportEscape, MarkupAndScriptJsonCannotBreakOut) {
  // Holds markup characters, the end of a script element, a comment opener, the line separators
  // U+2028 and U+2029, a byte that is not UTF-8 and a control character.
  const std::string nasty = "a<b>&\"'</script><!--\xE2\x80\xA8\xE2\x80\xA9\xFF\x01z";
  const std::string m = MarkupText(nasty);
  // In markup the separators stay as they are, the bad byte becomes U+FFFD and the control
  // character a blank.
  EXPECT_EQ(m, "a&lt;b&gt;&amp;&quot;&#39;&lt;/script&gt;&lt;!--\xE2\x80\xA8\xE2\x80\xA9\xEF\xBF\xBD z");
  const std::string j = ScriptJsonString(nasty);
  // Without a single less-than sign the string can neither close the script element it stands in
  // nor open a comment there.
  EXPECT_EQ(j.find('<'), std::string::npos);
  EXPECT_EQ(j.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_NE(j.find("\\u2028"), std::string::npos);
  EXPECT_NE(j.find("\\ufffd"), std::string::npos);
  EXPECT_NE(j.find("\\u0001"), std::string::npos);
  // Overlong forms and surrogates are not UTF-8.
  EXPECT_EQ(ValidUtf8("\xC0\xAF\xED\xA0\x80x"),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx");
  // In an ordinary JavaScript string a backslash before a slash or an exclamation mark adds
  // nothing, so the values stay the same while the HTML parser no longer sees the markers. Upper
  // case counts too.
  EXPECT_EQ(InlineScript("x='</SCRIPT>'; y='<!--';"), "x='<\\/SCRIPT>'; y='<\\!--';");
}

TEST(ReportEscape, NumbersAsTablesPrintThem) {
  EXPECT_EQ(CompactNumber(1.50, 2), "1.5");
  // A negative value that rounds to zero loses its sign.
  EXPECT_EQ(CompactNumber(-0.001, 2), "0");
  EXPECT_EQ(CompactNumber(std::nan(""), 2), "null");
  // Rounded once from the full value: going through 0.3545 first would give 0.355.
  EXPECT_EQ(quorel::results::FixedOrDash(0.35449, 3), "0.354");
  EXPECT_EQ(quorel::results::FixedOrDash(INFINITY, 3), "-");
}

TEST(ReportPage, NamesWarningsAndChainsAreEscapedEverywhere) {
  Row row = LongRow(30, true);
  row.target = "x<img src=y onerror=alert(1)>&\"'\xFF.pdb";
  row.warnings = {"w</script><b>"};
  row.residues[3].reference.chain = "<c>";
  row.mutations[0].notation = "A:<b>1G";
  HtmlReport page(ReportHead{{"ref<&>.pdb", "backbone", "first", 16, false}, 2.0});
  page.add(row);
  const std::string html = page.finish();
  // The search covers the whole page, its own markup included, so a plain img, b or c element in
  // the template would fail here too.
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(html.find("<c>"), std::string::npos);
  EXPECT_EQ(html.find("ref<&>"), std::string::npos);
  EXPECT_EQ(html.find("\xFF"), std::string::npos);
  // Only the page's own script elements end.
  std::size_t closes = 0;
  for (std::size_t at = html.find("</script"); at != std::string::npos; at = html.find("</script", at + 1))
    ++closes;
  std::size_t opens = 0;
  for (std::size_t at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1))
    ++opens;
  // An end tag let through from the warning would make closes larger than opens.
  EXPECT_EQ(opens, closes);
  EXPECT_EQ(opens, 4u);  // the table's rows, the section's body, the summary data, the page script
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The text of the SVG group of class cls (up to its end).
std::string Group(const std::string& svg, const std::string& cls) {
  // The text ends at the first closing g tag, so a group nested inside would cut it short. An
  // absent group gives an empty string, in which Count finds 0.
  const std::size_t at = svg.find("<g class=\"" + cls + "\"");
  return at == std::string::npos ? std::string() : svg.substr(at, svg.find("</g>", at) - at);
}

TEST(ReportPage, ShowsWhatWasPaired) {
  // Two chain pairs, a deletion, an unmodelled loop facing a gap, a
  // modified residue, a mutation whose window has 15 pairs; a second
  // target fails the identity bar.
  Row row = LongRow(40, false);
  for (int k = 20; k < 40; ++k) {
    row.residues[k].reference.chain = "B";
    row.residues[k].target.chain = "C";
  }
  // Columns 5 to 7 are residues 6 to 8, the A6_A8del listed below.
  for (int k = 5; k < 8; ++k) {
    row.residues[k].target.present = row.residues[k].aligned = false;
    row.residues[k].status = quorel::ColumnStatus::kDeleted;
  }
  // Columns 30 to 33 are residues 31 to 34. They are unaligned like the deletion but carry their
  // own status, and the chart must draw them in a separate group.
  for (int k = 30; k < 34; ++k) {
    row.residues[k].aligned = false;
    row.residues[k].status = quorel::ColumnStatus::kUnmodelled;
  }
  row.residues[12].target.modified = "SEP";
  row.chain_pairs = "A=A,C=B";
  row.unpaired_chains = "target D";
  row.reference_residues = 40;
  // 40 columns less 3 deleted and 4 unmodelled; 33 / 40 is the 0.8250 expected in the body.
  row.aligned = 33;
  row.deletions = 3;
  row.indels = {{quorel::IndelKind::kDeletion, "A:A6_A8del", 3, 0}};
  row.unmodelled = 4;
  row.unmodelled_list = {"target:C:A31_A34"};
  row.modification_list = {"A:A13(SEP)"};
  MutationRow m;
  m.notation = "A:A3G";
  m.reference = row.residues[2].reference;
  m.target = row.residues[2].target;
  m.window_pairs = 15;
  row.mutations = {m};
  const std::string body = TargetBodyHtml(row, ReportHead{}, false);
  // Short numbers are searched with the tag brackets around them, so that a 4 or 15 inside another
  // number does not match.
  for (const char* shown : {"A=A,C=B", "target D", "0.8250", "0 / 3", ">4<", "A:A6_A8del", "target:C:A31_A34",
                            "A:A13(SEP)", ">15</td>"})
    EXPECT_NE(body.find(shown), std::string::npos) << shown;
  // Unmodelled columns are shaded apart from the gaps, each run once.
  const std::string svg = TargetChartSvg(row, 2.0);
  EXPECT_TRUE(xml_check::WellFormed(svg));
  // A run of three gap columns, or of four unmodelled ones, is one rectangle, not one per column.
  EXPECT_EQ(Count(Group(svg, "gaps"), "<rect"), 1u);
  EXPECT_EQ(Count(Group(svg, "unmodelled"), "<rect"), 1u);
  EXPECT_NE(Group(svg, "legend").find("unmodelled"), std::string::npos);

  HtmlReport page(ReportHead{});
  ASSERT_TRUE(page.add(row).ok);
  Row other = quorel::results::FailedRow("other.pdb", 1, "other.pdb: no chain pair reaches identity 0.5");
  // A failure of this kind is counted twice: in the total of 2 and in the identity count of 1.
  // bad.pdb does not add to the latter.
  other.failure = "identity";
  ASSERT_TRUE(page.add(other).ok);
  ASSERT_TRUE(page.add(quorel::results::FailedRow("bad.pdb", 1, "bad.pdb: unreadable")).ok);
  const std::string html = page.finish();
  EXPECT_NE(html.find("failed: 2</span> (<span id=\"count-identity\">below the identity bar: 1"),
            std::string::npos);
  EXPECT_NE(html.find("data-figure=\"coverage\""), std::string::npos);
}

TEST(ReportPage, DrawsAndListsTheScoresTheRowsHold) {
  // Three rows with lDDT, lowest last; a page of rows without scores has
  // neither the histogram nor the list.
  ReportHead head;
  head.scores = "lddt";
  HtmlReport page(head);
  // Added from highest to lowest, so the list is right only if it was sorted: 0.4000 has to come
  // first.
  const double lddts[] = {0.9, 0.8, 0.4};
  for (double v : lddts) {
    Row row = LongRow(10, false);
    row.scores.lddt = true;
    row.lddt = v;
    row.lddt_ca = v;
    ASSERT_TRUE(page.add(row).ok);
  }
  const std::string html = page.finish();
  EXPECT_NE(html.find("<figure class=\"histogram\" data-figure=\"lddt\">"), std::string::npos);
  const std::size_t list_at =
      html.find("<div class=\"worst-list\" data-figure=\"lddt\"><h3>Lowest lDDT</h3>");
  ASSERT_NE(list_at, std::string::npos);
  const std::string list = html.substr(list_at, html.find("</ol>", list_at) - list_at);
  EXPECT_LT(list.find("0.4000"), list.find("0.8000"));
  EXPECT_LT(list.find("0.8000"), list.find("0.9000"));

  HtmlReport plain{ReportHead{}};
  ASSERT_TRUE(plain.add(LongRow(10, false)).ok);
  const std::string none = plain.finish();
  EXPECT_EQ(none.find("data-figure=\"lddt\""), std::string::npos);
}

TEST(ReportPage, PerResidueLddtUnderTheChartAndTheEnvironmentBesideEachMutation) {
  Row row = LongRow(30, true);
  ASSERT_FALSE(row.mutations.empty());
  const auto body_of = [](const Row& r) { return TargetBodyHtml(r, ReportHead{}, false); };
  // Without scores the body has neither the column nor the chart panel; both must appear once the
  // flag is set below.
  const std::string plain = body_of(row);
  EXPECT_EQ(plain.find("env lDDT"), std::string::npos);
  EXPECT_EQ(plain.find("chart lddt"), std::string::npos);

  row.scores.lddt = true;
  for (std::size_t c = 0; c < row.residues.size(); ++c) row.residues[c].lddt = c < 10 ? 1.0 : 0.5;
  row.mutations[0].env_lddt = 0.6125;
  row.mutations[0].env_residues = 7;
  row.mutations[0].env_above = {"A:L8", "A:K9"};
  const std::string body = body_of(row);
  for (const char* shown : {"<th>env lDDT</th>", ">0.6125<", ">7<", "A:L8 A:K9", "chart lddt"})
    EXPECT_NE(body.find(shown), std::string::npos) << shown;
  // The panel's line spans the 0 to 1 axis: 1 on the top gridline.
  const std::string svg = LddtChartSvg(row);
  EXPECT_TRUE(xml_check::WellFormed(svg));
  EXPECT_NE(svg.find("class=\"lddt\""), std::string::npos);
  EXPECT_NE(svg.find(">1<"), std::string::npos);
  // A row without values says so.
  row.scores.lddt = false;
  for (ResidueRow& c : row.residues) c.lddt = quorel::kNaN;
  EXPECT_NE(LddtChartSvg(row).find("no per-residue lDDT"), std::string::npos);
}

TEST(ReportPage, SaysWhichFitTheRmsdComesFromAndShadesThePrunedPairs) {
  Row row = LongRow(20, false);
  const std::string plain_svg = TargetChartSvg(row, 2.0);
  const std::string plain_body = TargetBodyHtml(row, ReportHead{}, false);
  EXPECT_EQ(plain_svg.find("pruned"), std::string::npos);
  EXPECT_EQ(plain_body.find("pruned"), std::string::npos);

  row.scores.prune = true;
  // The three RMSDs differ so that a mix-up shows: 0.5 in row.rmsd, 0.25 in pruned_rmsd and 3.5 in
  // rmsd_all.
  row.pruned_rmsd = 0.25;
  row.rmsd_all = 3.5;
  // 17 pairs kept and three dropped, columns 5 to 7, make up the 20 columns.
  row.pruned_pairs = 17;
  for (std::size_t c = 0; c < row.residues.size(); ++c) row.residues[c].pruned = c >= 5 && c < 8 ? 1.0 : 0.0;
  const std::string body = TargetBodyHtml(row, ReportHead{}, false);
  for (const char* shown : {"global RMSD (plain fit)", "pruned RMSD (17 pairs kept)", ">0.250 ", ">3.500 "})
    EXPECT_NE(body.find(shown), std::string::npos) << shown;
  const std::string svg = TargetChartSvg(row, 2.0);
  EXPECT_TRUE(xml_check::WellFormed(svg));
  EXPECT_EQ(Count(Group(svg, "pruned"), "<rect"), 1u);  // one run of three
  EXPECT_NE(Group(svg, "legend").find("dropped by the pruned fit"), std::string::npos);

  ReportHead head;
  head.prune = 1.5;
  HtmlReport page(head);
  ASSERT_TRUE(page.add(row).ok);
  const std::string html = page.finish();
  EXPECT_NE(html.find("RMSD from the plain fit; motion and deviations from the fit pruned at 1.5"),
            std::string::npos);
  // Its figures are sortable columns of the table.
  for (const char* column :
       {">pruned RMSD (\xC3\x85)</th>", ">pruned pairs</th>", ">RMSD all (\xC3\x85)</th>"})
    EXPECT_NE(html.find(column), std::string::npos) << column;
}

TEST(ReportPage, KeepsTheSectionsOfTheWorstTargetsAndListsThem) {
  // RMSDs of five rows; the third failed. Two sections are kept: the two
  // worst, of which the later one of a tie loses to an earlier one.
  const double rmsds[] = {0.5, 3.0, NAN, 1.0, 3.0, 3.0};
  ReportHead head{{"ref.pdb", "backbone", "first", 16, false}, 2.0};
  // Rows 1, 4 and 5, counted from 0, share the worst RMSD of 3.0 and only two sections are kept,
  // so 5 is dropped and b1 and b4 remain.
  head.details = 2;
  HtmlReport page(head);
  for (double r : rmsds) {
    Row row =
        std::isnan(r) ? quorel::results::FailedRow("bad.pdb", 1, "bad.pdb: unreadable") : LongRow(20, true);
    row.rmsd = r;
    ASSERT_TRUE(page.add(row).ok);
  }
  std::vector<std::string> pieces;
  ASSERT_TRUE(page.finish([&](std::string_view piece) {
                    pieces.emplace_back(piece);
                    return quorel::io::Status{};
                  })
                  .ok);
  std::string html;
  for (const std::string& p : pieces) html += p;
  EXPECT_EQ(Count(html, "<script type=\"text/x-quorel-body\""), 2u);
  EXPECT_NE(html.find("id=\"b1\""), std::string::npos);
  EXPECT_NE(html.find("id=\"b4\""), std::string::npos);
  EXPECT_NE(html.find("kept for 2 of 6 rows"), std::string::npos);
  EXPECT_NE(html.find("failed: 1"), std::string::npos);
  // Every row is in the table's data, in order.
  const std::size_t rows_at = html.find("id=\"quorel-rows\">");
  const std::string rows = html.substr(rows_at, html.find("</script>", rows_at) - rows_at);
  EXPECT_EQ(Count(rows, "\"long.pdb\""), 5u);
  // The first 3.000 belongs to row 1 and the failed row is row 2, so this order shows that the
  // data keeps the order of the add calls.
  EXPECT_LT(rows.find("\"3.000\""), rows.find("\"bad.pdb\""));
  // The RMSD list: worst first, ties in row order, the failed row absent.
  const std::size_t list_at = html.find("data-figure=\"rmsd\"");
  ASSERT_NE(list_at, std::string::npos);
  const std::string list = html.substr(list_at, html.find("</ol>", list_at) - list_at);
  std::vector<std::size_t> at;
  // Worst first means 3.0 three times in row order, then 1.0 and 0.5. The closing quote in each
  // search text keeps t1 from matching a longer number such as t10.
  for (const char* link : {"#t1\"", "#t4\"", "#t5\"", "#t3\"", "#t0\""}) at.push_back(list.find(link));
  // A missing link gives npos, the largest value, which is_sorted would accept at the end of the
  // list; hence the count first.
  EXPECT_EQ(std::count(at.begin(), at.end(), std::string::npos), 0) << list;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << list;
  EXPECT_EQ(list.find("#t2\""), std::string::npos);

  // A sink that fails stops the page with its status.
  HtmlReport again(head);
  ASSERT_TRUE(again.add(LongRow(5, false)).ok);
  int calls = 0;
  const quorel::io::Status s = again.finish([&](std::string_view) {
    ++calls;
    return quorel::io::Failed("disk full");
  });
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.error, "disk full");
  // The sink refused the first piece, and finish must not offer it another.
  EXPECT_EQ(calls, 1);
}

TEST(ReportChart, TicksAndLabelsThinOutAt50000Residues) {
  const Row row = LongRow(50000, true);
  const ChartFrame frame;
  const std::vector<Tick> ticks = ColumnTicks(row, frame);
  ASSERT_GE(ticks.size(), 4u);
  EXPECT_LE(ticks.size(), 30u);
  ExpectNoOverlap(ticks, frame.font);
  for (const Tick& t : ticks) {
    // Labels are centred on their tick, so one near an end could stick out of the drawing even
    // when it overlaps no neighbour.
    EXPECT_GE(t.x - TextWidth(t.label, frame.font) / 2, 0);
    EXPECT_LE(t.x + TextWidth(t.label, frame.font) / 2, frame.width);
  }
  const std::vector<PlacedLabel> labels = MutationLabels(row, frame);
  ASSERT_FALSE(labels.empty());
  // There are 5000 mutations, and the ones without room go without a label.
  EXPECT_LT(labels.size(), row.mutations.size());
  // Labels are checked in rows 0 and 1. Two may share an x range when their rows differ, so
  // overlap is tested row by row.
  for (int r = 0; r < 2; ++r) {
    std::vector<Tick> same_row;
    for (const PlacedLabel& p : labels)
      if (p.row == r) same_row.push_back({p.x, p.text});
    ExpectNoOverlap(same_row, frame.font);
  }
  // The chart stays a few tens of kB: lines are reduced to the pixels.
  const std::string svg = TargetChartSvg(row, 2.0);
  EXPECT_TRUE(xml_check::WellFormed(svg));
  EXPECT_LT(svg.size(), 50000u * 20);
}

TEST(ReportChart, ShortAlignmentsTickEveryRoundNumber) {
  const std::vector<Tick> ticks = ColumnTicks(LongRow(99, false), ChartFrame{});
  std::vector<std::string> labels;
  for (const Tick& t : ticks) labels.push_back(t.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"5", "10", "15", "20", "25", "30", "35", "40", "45", "50", "55",
                                              "60", "65", "70", "75", "80", "85", "90", "95"}));
  // A step of 0.2 would need 12 ticks to reach past 2.1, more than the 6 allowed, so the step is
  // 0.5 and the axis ends at 2.5.
  EXPECT_EQ(ValueTicks(2.1, 6).values, (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5}));
  EXPECT_EQ(ValueTicks(2.1, 6).labels, (std::vector<std::string>{"0", "0.5", "1", "1.5", "2", "2.5"}));
  // The comparison is exact, so a tick has to be the double nearest its decimal: adding up 0.2
  // three times gives 0.6000000000000001, not 0.6. With no data range the axis runs to 1.
  EXPECT_EQ(ValueTicks(0, 6).values, (std::vector<double>{0, 0.2, 0.4, 0.6, 0.8, 1}));
}

// The labels of one group of ticks ("xticks", "yticks") of a chart.
std::vector<std::string> TickLabels(const std::string& svg, const std::string& group) {
  std::vector<std::string> labels;
  // Unlike Group, this expects class to be the only attribute of the tag. A chart without the
  // group gives an empty list, which ExpectFewDistinct rejects.
  const std::size_t begin = svg.find("<g class=\"" + group + "\">");
  if (begin == std::string::npos) return labels;
  const std::size_t end = svg.find("</g>", begin);
  // When no text element is left, find returns npos, which is not below end, so the loop stops
  // there as well as at the end of the group.
  for (std::size_t at = svg.find("<text", begin); at < end; at = svg.find("<text", at + 1)) {
    const std::size_t open = svg.find('>', at) + 1;
    labels.push_back(svg.substr(open, svg.find("</text>", open) - open));
  }
  return labels;
}

// The labels are compared as text: ticks whose values differ can still print alike when too few
// digits are used, and the set would then be smaller than the list. The upper limit is
// kMaxValueTicks whatever count was asked for.
void ExpectFewDistinct(const std::vector<std::string>& labels, const std::string& what) {
  EXPECT_GE(labels.size(), 2u) << what;
  EXPECT_LE(labels.size(), static_cast<std::size_t>(kMaxValueTicks)) << what;
  std::set<std::string> distinct(labels.begin(), labels.end());
  EXPECT_EQ(distinct.size(), labels.size()) << what << ": " << testing::PrintToString(labels);
}

TEST(ReportChart, ValueAxesHaveFewDistinctTicksAtAnyScale) {
  constexpr double kLargest = std::numeric_limits<double>::max();
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    double data, threshold;  // every residue's deviation and every RMSD; the --threshold
  } cases[] = {
      {"self-comparison", 0, 2},
      {"self-comparison, threshold 1e-17", 0, 1e-17},
      {"threshold 1e-20", 0, 1e-20},
      {"threshold 0", 0, 0},
      {"data and threshold 1e-20", 1e-20, 1e-20},
      {"tiny data, no threshold", 3e-17, nan},
      {"data 1e-4", 1.2e-4, 0},
      {"data 1e6", 1e6, 2},
      {"threshold 1e6", 0.5, 1e6},
      {"data 1e300", 1e300, 2},
      {"largest double", kLargest, kLargest},
      {"subnormal data", 5e-320, 0},
      {"threshold infinite", 1, inf},
      {"below 0", -3, 2},
  };
  for (const auto& c : cases) {
    // Counts of 0 and 1000 are requests at the extremes; the limits in ExpectFewDistinct hold for
    // them unchanged.
    for (int count : {0, 2, 5, 6, 12, 1000}) {
      const ValueScale scale = ValueTicks(c.data, count);
      const std::string what = std::string(c.what) + ", at most " + std::to_string(count);
      ExpectFewDistinct(scale.labels, what);
      ASSERT_EQ(scale.values.size(), scale.labels.size()) << what;
      EXPECT_EQ(scale.values.front(), 0) << what;
      for (std::size_t k = 1; k < scale.values.size(); ++k)
        EXPECT_LT(scale.values[k - 1], scale.values[k]) << what;
      // Subnormal steps are a few bits wide.
      const double reach = c.data > 0 ? c.data * (c.data < 1e-300 ? 1 - 1e-4 : 1 - 1e-9) : 1;
      // The last tick must not stop short of the data, apart from rounding. The smallest double is
      // about 4.9e-324, so 5e-320 is only some 10000 of them, and rounding by one already shifts
      // it by about 1e-4; hence the wider margin there. Data of 0 or below needs an axis up to 1.
      EXPECT_GE(scale.values.back(), reach) << what;
    }
    Row row = LongRow(30, true);
    // Both deviations get the same value, so that the axis depends on c.data and the threshold
    // alone.
    for (ResidueRow& r : row.residues) r.rmsd = r.ca_deviation = c.data;
    const std::string chart = TargetChartSvg(row, c.threshold);
    EXPECT_TRUE(xml_check::WellFormed(chart)) << c.what;
    ExpectFewDistinct(TickLabels(chart, "yticks"), std::string(c.what) + ": deviation axis");
    const std::string histogram = HistogramSvg({c.data, c.data, 0.5 * c.data}, c.threshold);
    EXPECT_TRUE(xml_check::WellFormed(histogram)) << c.what;
    ExpectFewDistinct(TickLabels(histogram, "xticks"), std::string(c.what) + ": histogram RMSD axis");
    ExpectFewDistinct(TickLabels(histogram, "yticks"), std::string(c.what) + ": histogram count axis");
  }
  // An axis of zero range shows [0, max(threshold, 1)].
  Row self = LongRow(30, true);
  for (ResidueRow& r : self.residues) r.rmsd = r.ca_deviation = 0;
  const std::string chart = TargetChartSvg(self, 1e-17);
  // The threshold of 1e-17 is below 1, so the axis runs to 1, yet the label still gives the
  // threshold as it was set.
  EXPECT_EQ(TickLabels(chart, "yticks"), (std::vector<std::string>{"0", "0.2", "0.4", "0.6", "0.8", "1"}));
  EXPECT_NE(chart.find("threshold 1e-17 \xC3\x85"), std::string::npos);
  const std::vector<std::string> x = TickLabels(HistogramSvg({0, 0, 0}, 2), "xticks");
  ASSERT_FALSE(x.empty());
  EXPECT_EQ(x.front(), "0");
  // Threshold 2 is above 1 and sets the end of the axis; in the next call 1e-17 does not.
  EXPECT_EQ(x.back(), "2");
  EXPECT_EQ(TickLabels(HistogramSvg({0}, 1e-17), "xticks").back(), "1");
  EXPECT_EQ(ValueTicks(3e-17, 6).labels, (std::vector<std::string>{"0", "1e-17", "2e-17", "3e-17"}));
}

TEST(ReportChart, EdgeCasesGiveWellFormedSvg) {
  Row failed = quorel::results::FailedRow("bad<&>.pdb", 1, "bad<&>.pdb: neither PDB nor mmCIF \xFF");
  Row empty;
  empty.target = "empty.pdb";
  empty.ok = empty.has_alignment = true;
  Row nan = LongRow(20, true);
  for (ResidueRow& c : nan.residues) c.rmsd = c.ca_deviation = std::nan("");
  for (MutationRow& m : nan.mutations) m.local_rmsd = std::nan("");
  Row gaps = LongRow(40, true);
  // Gaps on both sides: seven columns without a target residue and one, column 30, without a
  // reference residue, the latter inside the second chain pair.
  for (int k = 5; k < 12; ++k) gaps.residues[k].target.present = gaps.residues[k].aligned = false;
  gaps.residues[30].reference.present = gaps.residues[30].aligned = false;
  for (int k = 20; k < 40; ++k) {
    gaps.residues[k].reference.chain = "B";
    gaps.residues[k].target.chain = "C";
  }
  const struct {
    const char* what;
    Row row;
  } cases[] = {{"failed", failed}, {"no residues", empty}, {"all NaN", nan}, {"gaps and two chains", gaps}};
  for (const auto& c : cases) {
    const std::string svg = TargetChartSvg(c.row, 2.0);
    EXPECT_TRUE(xml_check::WellFormed(svg)) << c.what << "\n" << svg;
  }
  // The reason is put in the chart as text, so the name in it has to be escaped.
  EXPECT_NE(TargetChartSvg(failed, 2.0).find("not compared: bad&lt;&amp;&gt;.pdb"), std::string::npos);
  EXPECT_NE(TargetChartSvg(nan, 2.0).find("no finite deviation"), std::string::npos);
  // Each chain pair names its sides.
  EXPECT_NE(TargetChartSvg(gaps, 2.0).find("target chain C \xE2\x86\x92 reference chain B"),
            std::string::npos);
  for (const std::vector<double>& values : {std::vector<double>{}, std::vector<double>{std::nan("")},
                                            std::vector<double>{0.0}, std::vector<double>{0.1, 0.35, 12.0}})
    EXPECT_TRUE(xml_check::WellFormed(HistogramSvg(values)));
  // A score's histogram names it on its axis and in its title.
  const std::string score = HistogramSvg({0.42, 0.9, 0.91}, std::nan(""), "lDDT <CA>", "");
  EXPECT_TRUE(xml_check::WellFormed(score));
  EXPECT_NE(score.find("<title>Histogram of lDDT &lt;CA&gt;</title>"), std::string::npos);
  EXPECT_NE(score.find(">lDDT &lt;CA&gt;</text>"), std::string::npos);
  // Its bars give their range in its own unit, or none: not the RMSD's.
  EXPECT_EQ(score.find("\xC3\x85"), std::string::npos);
  EXPECT_NE(HistogramSvg({50.0}, std::nan(""), "GDT_TS", "%").find(" %: 1</title>"), std::string::npos);
  EXPECT_NE(HistogramSvg({0.5}).find(" \xC3\x85: 1</title>"), std::string::npos);
}

TEST(ReportJson, ReadsBackWhatTheBatchWrote) {
  quorel::batch::BatchOptions options;
  options.reference = "ref.pdb";
  options.models = quorel::batch::ModelChoice::kAll;
  Row ok = LongRow(12, true);
  // A gap column has no measures; its NaN values have to survive writing and reading for the texts
  // below to agree.
  ok.residues[4].target.present = ok.residues[4].aligned = false;
  ok.residues[4].rmsd = ok.residues[4].ca_deviation = ok.residues[4].heavy_rmsd = std::nan("");
  ok.residues[6].reference.icode = 'B';
  ok.identical = 10;
  ok.fitted_atoms = 44;
  ok.motion.t = {1.5, -2, 3};
  ok.warnings = {"long.pdb: 3 residues the dictionary lacks (HOH)"};
  const Row failed = quorel::results::FailedRow("bad.pdb", 2, "bad.pdb: neither PDB nor mmCIF");
  // The flag tells JsonResult that it writes the first result; a later one brings its own
  // separator.
  const std::string text = quorel::batch::JsonHead(options) + quorel::batch::JsonResult(ok, true) +
                           quorel::batch::JsonResult(failed, false) + quorel::batch::JsonTail();
  quorel_test::TempDir dir;
  const std::string path = dir.Write("r.json", text);
  ReportHead head;
  std::vector<Row> rows;
  const quorel::io::Status r = ReadBatchJson(
      path, ReportHead{}, [&](const ReportHead& h) { head = h; },
      [&](const Row& row) { rows.push_back(row); });
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(head.reference, "ref.pdb");
  EXPECT_EQ(head.models, "all");
  ASSERT_EQ(rows.size(), 2u);
  // Read back, the rows print as the originals did.
  EXPECT_EQ(quorel::batch::JsonResult(rows[0], true), quorel::batch::JsonResult(ok, true));
  // Comparing the text also covers NaN fields, which would differ from themselves if compared as
  // numbers.
  EXPECT_EQ(quorel::batch::JsonResult(rows[1], false), quorel::batch::JsonResult(failed, false));
  EXPECT_EQ(quorel::batch::SummaryLine(rows[0]), quorel::batch::SummaryLine(ok));
}

TEST(ReportJson, BadDocumentsFailWithTheirPlace) {
  quorel_test::TempDir dir;
  // An empty text and one cut off in the results list are only required to name the file; the
  // wrong type must be traced to its result and member.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "r.json: "},
      {"{\"reference\":\"r\",\"options\":{\"fit\":\"ca\",\"models\":\"first\",\"window\":16,\"exclude_"
       "mutated\":false},"
       "\"results\":[{\"target\":1}]}",
       "result 1: \"target\" is not a string"},
      {"[1,2]", "not a quorel-batch JSON document"},
      {"{\"reference\":\"r\",\"results\":[", "r.json: "},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write("r.json", c.text);
    std::size_t rows = 0;
    const quorel::io::Status r = ReadBatchJson(
        path, ReportHead{}, [](const ReportHead&) {}, [&](const Row&) { ++rows; });
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
  }
  EXPECT_NE(ReadBatchJson(
                dir.File("missing.json"), ReportHead{}, [](const ReportHead&) {}, [](const Row&) {})
                .error.find("cannot open"),
            std::string::npos);
}

// levels nested arrays ([[]]) or objects ({"a":{"a":1}}).
std::string Nested(std::size_t levels, bool objects) {
  std::string s;
  for (std::size_t k = 0; k < levels; ++k) s += objects ? "{\"a\":" : "[";
  // An object needs a value inside, and the innermost one gets 1, which is not a level itself. An
  // empty array needs none.
  if (objects) s += "1";
  for (std::size_t k = 0; k < levels; ++k) s += objects ? "}" : "]";
  return s;
}

// Puts what behind the first occurrence of marker, which must be present in text. text is a copy,
// so head and next can be used again for the other places.
std::string InsertAfter(std::string text, const std::string& marker, const std::string& what) {
  text.insert(text.find(marker) + marker.size(), what);
  return text;
}

TEST(ReportJson, DocumentsNestedTooDeepFailWithTheirPlace) {
  quorel::batch::BatchOptions options;
  options.reference = "ref.pdb";
  const Row row = quorel::results::FailedRow("bad.pdb", 1, "bad.pdb: neither PDB nor mmCIF");
  const std::string head = quorel::batch::JsonHead(options), first = quorel::batch::JsonResult(row, true),
                    next = quorel::batch::JsonResult(row, false), tail = quorel::batch::JsonTail();
  // A member with its comma, so it can stand right after an opening brace, before the members
  // already there.
  const std::string deep = "\"deep\":@,";
  const struct {
    const char* what;
    // Subtracted from the wanted depth: in result 3 the root object, the results array and the
    // result object make 3, so 62 nested levels give 65.
    std::size_t above;  // levels around the nested value
    std::string doc;    // @ marks the nested value
    const char* message;
  } places[] = {
      {"before the reference", 1, InsertAfter(head, "{", deep) + first + next + next + tail,
       "\"deep\": nested more than 64 levels"},
      {"in the options", 2, InsertAfter(head, "\"options\":{", deep) + first + next + next + tail,
       "\"options\": nested more than 64 levels"},
      {"in result 3", 3, head + first + next + InsertAfter(next, "{", deep) + tail,
       "result 3: nested more than 64 levels"},
      {"as result 3", 2, head + first + next + ",\n@" + tail, "result 3: nested more than 64 levels"},
      {"the whole document", 0, "@", "r.json: not a quorel-batch JSON document: "},
  };
  quorel_test::TempDir dir;
  for (const auto& p : places) {
    for (bool objects : {false, true}) {
      for (std::size_t levels : {64u, 65u}) {
        std::string text = p.doc;
        // The first @ is taken as the mark, so no text before it may hold one.
        text.replace(text.find('@'), 1, Nested(levels - p.above, objects));
        const std::string path = dir.Write("r.json", text);
        std::size_t rows = 0;
        const quorel::io::Status r = ReadBatchJson(
            path, ReportHead{}, [](const ReportHead&) {}, [&](const Row&) { ++rows; });
        const std::string what = std::string(p.what) + (objects ? ", objects, " : ", arrays, ") +
                                 std::to_string(levels) + " levels";
        if (levels > 64) {
          EXPECT_FALSE(r.ok) << what;
          EXPECT_NE(r.error.find(p.message), std::string::npos) << what << ": " << r.error;
          // Checked apart from the place as well, since the message expected for the whole
          // document does not speak of the depth.
          EXPECT_NE(r.error.find("nested more than 64 levels"), std::string::npos) << what << ": " << r.error;
        } else {
          // 64 levels are read: what fails is the schema, never the depth.
          EXPECT_EQ(r.error.find("nested"), std::string::npos) << what << ": " << r.error;
          // In the three places left, an extra member named deep is skipped and the document stays
          // valid. A nested value as a result, or as the whole document, does not have the shape
          // the reader wants, so only the absence of the depth error can be asked of it.
          if (p.above > 0 && std::string(p.what) != "as result 3") {
            EXPECT_TRUE(r.ok) << what << ": " << r.error;
            EXPECT_EQ(rows, 3u) << what;
          }
        }
      }
    }
  }
}

}  // namespace
