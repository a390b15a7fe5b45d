/*
 * Builds the batch report as one HTML page while the rows arrive one by one. HtmlReport::add()
 * writes a row's table data to a temporary file, keeps ready-made sections for the worst-ranked
 * rows, and feeds the histograms, worst lists and counts. finish() then sends the head, the
 * summary, the spooled rows, the kept sections and the scripts to a sink, in that order. The
 * summary is built from the totals at that moment, so rows have to be added before finish(). A
 * failure of the temporary file while adding is remembered and returned by later calls of both.
 */
#include "report/html.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "report/assets.h"
#include "report/chart.h"
#include "report/escape.h"
#include "results/figures.h"
#include "results/tables.h"

namespace quorel::report {

using results::FixedOrDash;

namespace {

constexpr const char* kAngstrom = "\xC3\x85";

// The threshold as given: a tiny one keeps its digits rather than
// showing as 0.
std::string ThresholdText(double threshold, int decimals) {
  // The negated comparison also sends NaN to CompactNumber, which writes "null". A threshold of
  // 0.0004 at 3 decimals would come out there as "0", so it takes the "%.6g" path below and stays
  // "0.0004".
  if (threshold == 0 || !(std::fabs(threshold) < 1e-3)) return CompactNumber(threshold, decimals);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", threshold);
  return buf;
}

// An empty or all-blank chain name becomes "_", so that the text before the colon in a residue's
// name is never invisible.
std::string ChainText(const std::string& chain) {
  return chain.find_first_not_of(' ') == std::string::npos ? "_" : chain;
}

// Chain "A", name "ILE", number 50 and icode 'A' give "A:ILE50A"; a space or NUL icode adds
// nothing, and an absent residue is "-".
std::string ResidueText(const results::ResidueRef& r) {
  if (!r.present) return "-";
  std::string number = std::to_string(r.number);
  if (r.icode != ' ' && r.icode != '\0') number += r.icode;
  return ChainText(r.chain) + ":" + r.name + number + (r.modified.empty() ? "" : " (" + r.modified + ")");
}

// Fields of a summary TSV line or its header, without the line end.
std::vector<std::string> TsvFields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t from = 0;
  const std::size_t end = line.empty() || line.back() != '\n' ? line.size() : line.size() - 1;
  // When no tab is left, find() returns npos, which is not below end, so the loop stops and the
  // last field is added after it. Empty fields are kept, since a field's place is its column:
  // "a\t\n" gives "a" and "".
  for (std::size_t tab; (tab = line.find('\t', from)) < end; from = tab + 1)
    out.push_back(line.substr(from, tab - from));
  out.push_back(line.substr(from, end - from));
  return out;
}

// The row as the page's data holds it: the summary TSV's fields, in its
// order, as JSON strings.
std::string SummaryRowJson(const results::Row& r, ScoreSet scores) {
  std::string o = "[";
  for (const std::string& field : TsvFields(results::SummaryLine(r, scores)))
    o += (o.size() > 1 ? "," : "") + ScriptJsonString(field);
  return o + "]";
}

// The rank key of a value: larger is worse; a row without one ranks last.
double RankKey(const RankFigure& f, const results::Row& row) {
  // Where low is worse the sign is flipped, so 0.4 (key -0.4) ranks as worse than 0.9 (key -0.9).
  // NaN is replaced first because it compares false with any key and could not be ordered.
  const double v = f.value(row);
  if (std::isnan(v)) return -std::numeric_limits<double>::infinity();
  return f.high_is_worse ? v : -v;
}

// An unnamed file for the table's rows, in $TMPDIR or the system's
// temporary directory; it goes when closed.
std::FILE* OpenSpool(io::Status& status) {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const std::string dir = env && *env ? env : P_tmpdir;
  // O_TMPFILE makes a file that never has a name, but not every file system supports it. The
  // fallback makes a named file and unlinks it at once; the open descriptor keeps the data
  // reachable until it is closed.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = dir + "/.quorel-page-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
  if (!f) {
    // errno is saved before close(), which may overwrite it. The descriptor is closed here only
    // when fdopen() failed; otherwise the stream owns it.
    const int e = errno;
    if (fd >= 0) ::close(fd);
    status = io::Failed("cannot make the report's temporary file in " + dir + ": " + std::strerror(e), e);
  }
  return f;
}

// A score beyond the rigid fit (lDDT, TM-score, ...): a number that
// needs more than the alignment or the fit, drawn as a histogram of its
// own in the summary. The pruned fit's figures are a fit's, not scores.
bool IsScore(const results::TargetFigure& f) {
  return f.value != nullptr && f.needs != results::Needs::kAlignment && f.needs != results::Needs::kFit &&
         f.needs != results::Needs::kPrune;
}

// The figures a run's table and data have: its scores, and the pruned
// fit's when it had one.
ScoreSet ScoresOf(const ReportHead& head) {
  // Score text that does not parse falls back to the default set. The prune flag comes from the
  // head's prune value alone, whatever the text gave.
  ScoreSet s = ParseScores(head.scores).value_or(ScoreSet{});
  s.prune = head.prune > 0.0;
  return s;
}

// The data's fields, each as [TSV name, what a reader calls it].
std::string FieldNamesJson(ScoreSet scores) {
  std::string o = "[";
  for (const std::string& field : TsvFields(results::SummaryHeader(scores))) {
    // The TSV name stands in for a missing label, and underscores become spaces: an unlabelled
    // "mutation_list" reads "mutation list".
    std::string label = field;
    for (const results::TargetFigure& f : results::kTargetFigures)
      if (field == f.name && f.label) label = f.label;
    std::replace(label.begin(), label.end(), '_', ' ');
    o += (o.size() > 1 ? ",[" : "[") + ScriptJsonString(field) + "," + ScriptJsonString(label) + "]";
  }
  return o + "]";
}

// Only text is escaped. The tag and the class go in as they are, so they must be fixed strings and
// not data.
std::string Cell(std::string_view tag, std::string_view text, std::string_view cls = {}) {
  std::string o = "<" + std::string(tag);
  if (!cls.empty()) o += " class=\"" + std::string(cls) + "\"";
  return o + ">" + MarkupText(text) + "</" + std::string(tag) + ">";
}

}  // namespace

// Builds one row's section from top to bottom: charts, facts, mutations, notation lists, residues
// beyond the threshold and warnings. The facts follow has_alignment and has_fit, so a failed row
// still gets its chart and its status with the error. with_view adds just a button and an empty
// container; the view's data is written separately by add().
std::string TargetBodyHtml(const results::Row& r, const ReportHead& head, bool with_view) {
  std::string o = "<div class=\"chart\">" + TargetChartSvg(r, head.threshold) + "</div>";
  if (r.scores.lddt && r.has_fit) o += "<div class=\"chart lddt\">" + LddtChartSvg(r) + "</div>";
  o += "<table class=\"facts\">";
  // Both parts are escaped by Cell, so an error message or a chain name can hold any characters.
  const auto fact = [&](std::string_view name, std::string_view value) {
    o += "<tr>" + Cell("th", name) + Cell("td", value) + "</tr>";
  };
  fact("status", r.ok ? "ok" : "error: " + r.error);
  if (r.has_alignment) {
    fact("aligned pairs", std::to_string(r.aligned));
    fact("identity", FixedOrDash(r.identity(), 4));
    fact("residues (target / reference)",
         std::to_string(r.target_residues) + " / " + std::to_string(r.reference_residues));
    // What was paired: the chains, how much of the reference, and the gaps.
    fact("chain pairs (target=reference)", r.chain_pairs.empty() ? "-" : r.chain_pairs);
    if (!r.unpaired_chains.empty()) fact("unpaired chains", r.unpaired_chains);
    fact("coverage (of the reference)", FixedOrDash(r.coverage(), 4));
    fact("insertions / deletions", std::to_string(r.insertions) + " / " + std::to_string(r.deletions));
    fact("reference residues missing at N / C terminus",
         std::to_string(r.n_term_missing) + " / " + std::to_string(r.c_term_missing));
    fact("unmodelled residues", std::to_string(r.unmodelled));
    fact("modified residues", std::to_string(r.modification_list.size()));
  }
  if (r.has_fit) {
    // With pruning there are two fits, so this figure is marked as the plain one's and the pruned
    // figures follow it.
    fact(r.scores.prune ? "global RMSD (plain fit)" : "global RMSD",
         FixedOrDash(r.rmsd, 3) + " " + kAngstrom);
    if (r.scores.prune) {
      // The motion, the deviations and the moved file are the pruned fit's.
      fact("pruned RMSD (" + std::to_string(r.pruned_pairs) + " pairs kept)",
           FixedOrDash(r.pruned_rmsd, 3) + " " + kAngstrom);
      fact("RMSD of all pairs under the pruned fit", FixedOrDash(r.rmsd_all, 3) + " " + kAngstrom);
    }
    fact("fit atoms", std::to_string(r.fitted_atoms) + " (" + head.fit +
                          (head.exclude_mutated ? ", mutated residues left out" : "") + ")");
    std::string rot;
    // The matrix is written row by row with line feeds, which MarkupText keeps and the pre element
    // shows. fact() has no such element, so this table row is put together by hand.
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) rot += (k ? "  " : "") + FixedOrDash(r.motion.R.m[i][k], 6);
      rot += i < 2 ? "\n" : "";
    }
    o += "<tr>" + Cell("th", "rotation R") + "<td><pre>" + MarkupText(rot) + "</pre></td></tr>";
    fact("translation t (" + std::string(kAngstrom) + ")", FixedOrDash(r.motion.t.x, 4) + "  " +
                                                               FixedOrDash(r.motion.t.y, 4) + "  " +
                                                               FixedOrDash(r.motion.t.z, 4));
  }
  o += "</table>";

  o += "<h3>Mutations: " + std::to_string(r.mutations.size()) + "</h3>";
  if (!r.mutations.empty()) {
    // The header and the rows below test the same lddt flag at the same places: 6 columns without
    // it, 9 with it. A column added to one must be added to the other, or the cells shift under
    // the wrong headings.
    o += "<table class=\"mutations\"><thead><tr><th>mutation</th><th>reference</th><th>target</th>"
         "<th>local RMSD (\xC3\x85)</th>" +
         std::string(r.scores.lddt ? "<th>env lDDT</th><th>env residues</th>" : "") +
         "<th>window RMSD (\xC3\x85)</th><th>window pairs</th>" +
         (r.scores.lddt ? "<th>env residues beyond " + MarkupText(CompactNumber(head.threshold, 3)) + " " +
                              kAngstrom + "</th>"
                        : std::string()) +
         "</tr></thead><tbody>";
    for (const results::MutationRow& m : r.mutations) {
      std::string above;
      for (const std::string& e : m.env_above) above += (above.empty() ? "" : " ") + e;
      // A negative env_residues means that there is no count, and is shown as "-" rather than as a
      // number.
      o += "<tr>" + Cell("td", m.notation, "notation") + Cell("td", ResidueText(m.reference)) +
           Cell("td", ResidueText(m.target)) + Cell("td", FixedOrDash(m.local_rmsd, 3), "num") +
           (r.scores.lddt ? Cell("td", FixedOrDash(m.env_lddt, 4), "num") +
                                Cell("td", m.env_residues >= 0 ? std::to_string(m.env_residues) : "-", "num")
                          : std::string()) +
           Cell("td", FixedOrDash(m.window_rmsd, 3) + (m.window_shifted ? " (shifted)" : ""), "num") +
           Cell("td", std::to_string(m.window_pairs), "num") +
           (r.scores.lddt ? Cell("td", above.empty() ? "-" : above) : std::string()) + "</tr>";
    }
    o += "</tbody></table>";
  }

  // Indels, unmodelled residues and modifications, as the tables name them.
  const auto notations = [&](std::string_view title, const std::vector<std::string>& list,
                             std::string_view cls) {
    if (list.empty()) return;
    constexpr std::size_t kShown = 500;
    // The heading gives the full count although the list is capped: 730 entries show 500 items and
    // "and 230 more".
    o += "<h3>" + std::string(title) + ": " + std::to_string(list.size()) + "</h3><ul class=\"" +
         std::string(cls) + "\">";
    for (std::size_t k = 0; k < list.size() && k < kShown; ++k) o += Cell("li", list[k]);
    o += "</ul>";
    if (list.size() > kShown) o += "<p>and " + std::to_string(list.size() - kShown) + " more</p>";
  };
  std::vector<std::string> indels;
  for (const results::IndelRow& in : r.indels) indels.push_back(in.notation);
  notations("Insertions and deletions", indels, "indels");
  notations("Unmodelled residues and chain breaks", r.unmodelled_list, "unmodelled");
  notations("Modified residues", r.modification_list, "modifications");

  std::size_t beyond = 0;
  std::string items;
  constexpr std::size_t kListed = 500;
  for (const results::ResidueRow& c : r.residues) {
    // NaN and infinite deviations are passed over, and a residue exactly at the threshold is not
    // beyond it.
    if (!(std::isfinite(c.rmsd) && c.rmsd > head.threshold)) continue;
    // Counting goes on after the listing stops, since the heading needs the total: with 620
    // residues, 500 are listed and 120 are reported as more. The items are gathered in a string of
    // their own because the heading comes before them.
    if (++beyond > kListed) continue;
    items += "<li>" +
             MarkupText(ResidueText(c.reference) + " / " + ResidueText(c.target) + " " +
                        FixedOrDash(c.rmsd, 3) + " " + kAngstrom) +
             "</li>";
  }
  o += "<h3>Residues beyond " + MarkupText(CompactNumber(head.threshold, 3)) + " " + kAngstrom +
       " (per-residue RMSD): " + std::to_string(beyond) + "</h3>";
  if (beyond > 0) {
    o += "<ul class=\"beyond\">" + items + "</ul>";
    if (beyond > kListed)
      o += "<p>and " + std::to_string(beyond - kListed) + " more (see the per-residue table)</p>";
  }
  if (!r.warnings.empty()) {
    o += "<h3>Warnings: " + std::to_string(r.warnings.size()) + "</h3><ul class=\"warnings\">";
    for (const std::string& w : r.warnings) o += Cell("li", w);
    o += "</ul>";
  }
  if (with_view)
    o += "<p><button type=\"button\" class=\"view3d\">Show the 3D view</button></p><div "
         "class=\"viewer\"></div>";
  return o;
}

// Returns a pointer into the constant table, not to be freed, or null for an unknown name, which
// the constructor replaces with a default.
const RankFigure* FindRankFigure(std::string_view name) {
  for (const RankFigure& f : kRankFigures)
    if (name == f.name) return &f;
  return nullptr;
}

// The later members are set from head_, not from the moved-from parameter, so head_ has to be
// declared before them in the class. worst_ has one slot for each rank figure followed by one for
// each target figure; add() and SummaryHtml() both rely on this layout. score_values_ is indexed
// like kTargetFigures.
HtmlReport::HtmlReport(ReportHead head, std::string_view viewer_script)
    : head_(std::move(head)),
      details_by_(FindRankFigure(head_.details_by)),
      scores_(ScoresOf(head_)),
      viewer_(viewer_script),
      details_(head_.details),
      worst_(std::size(kRankFigures) + std::size(results::kTargetFigures), WorstKept(kWorstListed)),
      score_values_(std::size(results::kTargetFigures)) {
  // An unknown or empty ranking name falls back to the first rank figure, so details_by_ is never
  // null afterwards.
  if (!details_by_) details_by_ = &kRankFigures[0];
}

// The file has no name any more, so closing it also gives back its disk space.
HtmlReport::~HtmlReport() {
  if (spool_) std::fclose(spool_);
}

// A cheap early test of whether a row's details could be kept, made without touching the kept rows
// themselves. The bar is atomic and read relaxed, so the answer may rest on a slightly older bar;
// it is a hint, and add() decides with admits().
bool HtmlReport::may_keep(const results::Row& row) const {
  // Ties go to the earlier row, so a key equal to the bar is not kept.
  return head_.details > 0 && RankKey(*details_by_, row) > bar_.load(std::memory_order_relaxed);
}

// Takes in one row: first the spooled data, then the section, the lists, the histograms and the
// counts. The spool comes first so that a row whose write fails is not counted. Shared state is
// changed without a lock, so calls must not overlap.
io::Status HtmlReport::add(const results::Row& r, std::string_view view_json) {
  if (!spool_status_.ok) return spool_status_;
  // The file is opened at the first row, so a report without rows makes none.
  if (!spool_ && !(spool_ = OpenSpool(spool_status_))) return spool_status_;
  // The separator goes before each row but the first, so the array never ends in a comma; finish()
  // writes the brackets around it.
  const std::string line = (rows_ ? ",\n" : "\n") + SummaryRowJson(r, scores_);
  if (std::fwrite(line.data(), 1, line.size(), spool_) != line.size()) {
    const int e = errno;
    spool_status_ =
        io::Failed(std::string("cannot write the report's temporary file: ") + std::strerror(e), e);
    return spool_status_;
  }
  // The index is the row's place in the spooled array and also forms the ids "b" and "v" of its
  // script elements and the "#t" link of the worst lists, so these have to use the same number.
  const std::size_t i = rows_++;
  const double key = RankKey(*details_by_, r);
  // The key is tested before the section is built, so no charts are drawn for a row that would be
  // dropped at once.
  if (details_.admits(key)) {
    const bool with_view = !viewer_.empty() && !view_json.empty();
    // A script element of a type the browser does not know is neither run nor rendered, so the
    // section is carried as plain text. The body must not hold a script element of its own, whose
    // end tag would close this one early.
    std::string text = "<script type=\"text/x-quorel-body\" id=\"b" + std::to_string(i) + "\">" +
                       TargetBodyHtml(r, head_, with_view) + "</script>\n";
    // The view's JSON has every '<' escaped (ScriptJsonString), so it cannot end the element.
    if (with_view)
      text += "<script type=\"application/json\" id=\"v" + std::to_string(i) + "\">" +
              std::string(view_json) + "</script>\n";
    details_.offer({key, i, std::move(text)});
    // The bar is published only once the store is full; until then there is still room, and a bar
    // would turn rows away too soon.
    if (details_.full()) bar_.store(details_.bar(), std::memory_order_relaxed);
  }
  // A summary list's entry: a larger rank is worse.
  const auto list = [&](WorstKept& worst, double rank, double value, int decimals) {
    if (!worst.admits(rank)) return;
    worst.offer({rank, i,
                 "<li><span class=\"value\">" + FixedOrDash(value, decimals) + "</span> <a href=\"#t" +
                     std::to_string(i) + "\"><bdi>" + MarkupText(r.target) + "</bdi></a>" +
                     (r.model != 1 ? " model " + std::to_string(r.model) : "") + "</li>"});
  };
  for (std::size_t k = 0; k < std::size(kRankFigures); ++k) {
    const double v = kRankFigures[k].value(r);
    // A row without the value is left out of the list altogether; its key of minus infinity could
    // otherwise still fill a free place.
    if (!std::isnan(v)) list(worst_[k], RankKey(kRankFigures[k], r), v, kRankFigures[k].decimals);
  }
  if (r.has_fit) rmsds_.add(r.rmsd);
  // Scores: the histogram's values and the lowest ones (a higher score is better).
  for (std::size_t k = 0; k < std::size(results::kTargetFigures); ++k) {
    const results::TargetFigure& f = results::kTargetFigures[k];
    // The order of the tests matters: IsScore rejects figures whose value function is null before
    // the last test calls it.
    if (!IsScore(f) || !results::Has(r, f) || !std::isfinite(f.value(r))) continue;
    score_values_[k].add(f.value(r));
    // The sign is flipped so that the lowest score has the largest key: 0.3 gives -0.3, which
    // ranks above the -0.8 of 0.8. The list's slot lies after those of the rank figures.
    list(worst_[std::size(kRankFigures) + k], -f.value(r), f.value(r), f.decimals);
  }
  failed_ += r.ok ? 0 : 1;
  // These rows are a subset of the failed ones, not a further group, which is why the summary puts
  // them in brackets after that count.
  below_identity_ += !r.ok && r.failure == "identity" ? 1 : 0;
  return {};
}

// Puts together the counts, the histograms, the worst lists, the filter controls and the head of
// the table. The table's body stays empty here, because the rows travel apart from it as JSON.
std::string HtmlReport::SummaryHtml() const {
  std::string o =
      "<section id=\"summary\"><h2>Summary</h2><p class=\"counts\"><span id=\"count-rows\">" +
      std::to_string(rows_) +
      " rows</span> \xC2\xB7 <span id=\"count-compared\">compared: " + std::to_string(rows_ - failed_) +
      "</span> \xC2\xB7 <span id=\"count-failed\">failed: " + std::to_string(failed_) +
      "</span> (<span id=\"count-identity\">below the identity bar: " + std::to_string(below_identity_) +
      "</span>)</p><div class=\"overview\"><figure class=\"histogram\">" +
      HistogramSvg(rmsds_, head_.threshold) +
      "<figcaption>Global RMSD of each compared target</figcaption></figure>";
  for (std::size_t k = 0; k < std::size(results::kTargetFigures); ++k) {
    // Figures that are not scores never receive a value in add(), so this test skips them as well
    // as scores that no row has.
    if (score_values_[k].count() == 0) continue;
    const results::TargetFigure& f = results::kTargetFigures[k];
    const std::string name = f.label ? f.label : f.name;
    o += "<figure class=\"histogram\" data-figure=\"" + std::string(f.name) + "\">" +
         HistogramSvg(score_values_[k], std::numeric_limits<double>::quiet_NaN(), name, f.unit) +
         "<figcaption>" + MarkupText(name) + " of each target that has it</figcaption></figure>";
  }
  o += "<div class=\"worst\">";
  for (std::size_t k = 0; k < worst_.size(); ++k) {
    if (worst_[k].size() == 0) continue;
    // Slots below the number of rank figures belong to those; for the others that number is
    // subtracted to get the index into kTargetFigures.
    const bool rank = k < std::size(kRankFigures);
    const results::TargetFigure* score =
        rank ? nullptr : &results::kTargetFigures[k - std::size(kRankFigures)];
    o += "<div class=\"worst-list\" data-figure=\"" + std::string(rank ? kRankFigures[k].name : score->name) +
         "\"><h3>" +
         (rank ? std::string(kRankFigures[k].heading)
               : "Lowest " + MarkupText(score->label ? score->label : score->name)) +
         "</h3><ol>";
    // The entries are finished list items, escaped when add() made them, so they must not be
    // escaped again.
    for (const Kept* e : worst_[k].ranked()) o += e->text;
    o += "</ol></div>";
  }
  o += "</div></div>";
  o += "<div class=\"controls\"><label>Name <input id=\"filter-name\" type=\"search\" "
       "placeholder=\"part of a name\"></label> <label>Status <select id=\"filter-status\"><option "
       "value=\"\">all</option><option value=\"ok\">ok</option><option "
       "value=\"error\">error</option></select></label>"
       " <span id=\"shown\"></span></div>";
  // The table's columns: th data-col is the place in the row's array
  // (SummaryRowJson, the summary TSV's order); status and error come
  // first so that they are never behind a scroll.
  std::string head;
  const std::vector<std::string> fields = TsvFields(results::SummaryHeader(scores_));
  const auto th = [&](const std::string& field, const std::string& label, const char* type,
                      const char* kind) {
    // The place is looked up by name, so the columns can be shown in another order than the
    // data's. A name that is not in the TSV header would give fields.size(), one past the last
    // field, so only header names may be passed.
    const auto at = std::find(fields.begin(), fields.end(), field) - fields.begin();
    head += "<th data-col=\"" + std::to_string(at) + "\" data-type=\"" + type + "\" class=\"c-" + kind +
            "\" aria-sort=\"none\" tabindex=\"0\">" + label + "</th>";
  };
  th("target", "target", "text", "target");
  th("model", "model", "num", "model");
  th("status", "status", "text", "status");
  th("error", "error", "text", "error");
  for (const results::TargetFigure& f : results::kTargetFigures) {
    // A figure without a label gets no column, and neither does one whose needs the chosen scores
    // do not meet.
    if (!f.label || !results::Shown(f.needs, scores_)) continue;
    const std::string label = std::string(f.label) + (*f.unit ? std::string(" (") + f.unit + ")" : "");
    if (f.value)
      th(f.name, label, "num", "num");
    else
      th(f.name, label, "text", f.list ? "fold" : "text");
  }
  th("mutation_list", "mutation list", "text", "list");
  o += "<div class=\"table-wrap\" id=\"table-wrap\"><table id=\"targets\"><thead><tr>" + head +
       "</tr></thead><tbody></tbody></table></div>";
  // The note appears only when some rows have no section, for example 200 kept of 3000.
  if (details_.size() < rows_)
    o += "<p class=\"details-note\" id=\"details-note\">Full sections are kept for " +
         std::to_string(details_.size()) + " of " + std::to_string(rows_) +
         " rows, those that rank worst by " + details_by_->name + " (--details " +
         std::to_string(head_.details) + "); the others have their table rows.</p>";
  return o + "</section>\n";
}

// Streams the page to the sink piece by piece and stops at the first failure, which it returns;
// the sink may by then have received part of a page.
io::Status HtmlReport::finish(const PageSink& sink) {
  if (!spool_status_.ok) return spool_status_;
  const std::string ref = MarkupText(head_.reference);
  // The policy forbids loading from outside: styles and scripts must be inline, images data or
  // blob URLs. Evaluated code and blob workers are allowed only when a viewer script is embedded.
  std::string o =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "script-src 'unsafe-inline'" +
      std::string(viewer_.empty() ? "" : " 'unsafe-eval'; worker-src blob:") +
      "; img-src data: blob:\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<link rel=\"icon\" href=\"data:,\"><title>Quorel report: " +
      ref + "</title><style>" + std::string(PageStyle()) + "</style></head>\n<body>";
  o += "<header><h1>Quorel batch report</h1><p>reference <code>" + ref + "</code> \xC2\xB7 fit " +
       MarkupText(head_.fit) + (head_.exclude_mutated ? " (mutated residues left out)" : "") +
       " \xC2\xB7 local window " + std::to_string(head_.window) + " \xC2\xB7 models " +
       MarkupText(head_.models) + " \xC2\xB7 threshold " + MarkupText(ThresholdText(head_.threshold, 3)) +
       " " + kAngstrom +
       (head_.prune > 0.0
            ? " \xC2\xB7 RMSD from the plain fit; motion and deviations from the fit pruned at " +
                  MarkupText(ThresholdText(head_.prune, 3)) + " " + kAngstrom
            : std::string()) +
       "</p></header>\n";
  o += SummaryHtml();
  o += "<main id=\"targets-detail\"></main><div id=\"print-sections\"></div>\n"
       "<script type=\"application/json\" id=\"quorel-rows\">[";
  io::Status s = sink(o);
  // Without rows there is no spool, and the array is left empty but valid.
  if (s.ok && spool_) {
    // A stream that was written to must be flushed or repositioned before it is read; rewinding
    // also takes the reading back to the first row.
    std::fflush(spool_);
    std::rewind(spool_);
    // Copying in pieces of 1 MiB keeps the memory used here the same for any number of rows.
    std::string chunk(1 << 20, '\0');
    for (std::size_t n; s.ok && (n = std::fread(chunk.data(), 1, chunk.size(), spool_)) > 0;)
      s = sink(std::string_view(chunk.data(), n));
    // fread() returns 0 at the end of the file and on an error alike; ferror() tells them apart,
    // so a cut-off array is not taken for a full one.
    if (s.ok && std::ferror(spool_)) {
      const int e = errno;
      s = io::Failed(std::string("cannot read the report's temporary file: ") + std::strerror(e), e);
    }
  }
  if (!s.ok) return s;
  s = sink("]</script>\n");
  for (const Kept* k : details_.in_order())
    if (s.ok) s = sink(k->text);
  if (!s.ok) return s;
  // The threshold is written as a bare JSON number: 1e-7 becomes 1e-07, and a non-finite one
  // becomes null.
  o = "<script type=\"application/json\" id=\"quorel-summary\">{\"reference\":" +
      ScriptJsonString(head_.reference) + ",\"threshold\":" + ThresholdText(head_.threshold, 6) +
      ",\"rows\":" + std::to_string(rows_) + ",\"details\":" + std::to_string(details_.size()) +
      ",\"details_by\":" + ScriptJsonString(details_by_->name) + ",\"fields\":" + FieldNamesJson(scores_) +
      "}</script>\n";
  if (!viewer_.empty()) {
    // An empty reference view is written as null so that the element still holds valid JSON. The
    // viewer goes before the page's script because inline scripts run in document order.
    o += "<script type=\"application/json\" id=\"quorel-reference-view\">" +
         (reference_view_.empty() ? std::string("null") : reference_view_) + "</script>\n<script>" +
         InlineScript(viewer_) + "</script>\n";
  }
  // The page's script comes last, when the table and the data elements before it have already been
  // parsed.
  o += "<script>" + std::string(PageScript()) + "</script>\n</body></html>\n";
  return sink(o);
}

// Collects the page in one string, so the whole of it is held in memory. A failure gives an empty
// string without its cause; a caller that needs the status uses the form with a sink.
std::string HtmlReport::finish() {
  std::string page;
  const io::Status s = finish([&](std::string_view piece) {
    page += piece;
    return io::Status{};
  });
  return s.ok ? page : std::string();
}

}  // namespace quorel::report
