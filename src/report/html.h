// The batch report as one self-contained HTML page, written as the rows
// come: a summary (counts, histogram of RMSDs, the worst targets by each
// figure) that opens at once, a table of every target that keeps only
// the rows on screen in the document, and the details of the targets that
// rank worst, drawn when opened. Style, script and data are inline; the
// page fetches nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/status.h"
#include "report/histogram.h"
#include "report/worst.h"
#include "results/json_read.h"
#include "results/row.h"

namespace quorel::report {

// A figure by which targets rank from worst down: the summary's lists of
// worst targets and the choice of the targets that keep their details.
struct RankFigure {
  const char* name;     // --details-by
  const char* heading;  // the summary's list
  bool high_is_worse;
  int decimals;
  double (*value)(const results::Row&);  // NaN: the row has no value
};
inline constexpr RankFigure kRankFigures[] = {
    {"rmsd", "Highest RMSD (\xC3\x85)", true, 3,
     [](const results::Row& r) { return r.has_fit ? r.rmsd : kNaN; }},
    {"identity", "Lowest identity", false, 4,
     [](const results::Row& r) { return r.has_alignment ? r.identity() : kNaN; }},
    {"mutations", "Most mutations", true, 0,
     [](const results::Row& r) { return r.has_alignment ? static_cast<double>(r.mutations.size()) : kNaN; }},
    {"coverage", "Lowest coverage", false, 4,
     [](const results::Row& r) { return r.has_alignment ? r.coverage() : kNaN; }},
};
// The figure called name, or nullptr.
const RankFigure* FindRankFigure(std::string_view name);
// Targets each summary list names.
constexpr std::size_t kWorstListed = 10;

// Full sections kept when no --details is given: measured so that a page
// of 10^5 targets has its table ready in about a second on two cores,
// well inside two (docs/performance.md).
constexpr std::size_t kDefaultDetails = 2000;
constexpr std::size_t kAllDetails = static_cast<std::size_t>(-1);

// What the page says about the run as a whole: the run, as a JSON
// document's head records it, and the report's own choices.
struct ReportHead : results::RunHead {
  double threshold = 2.0;                 // Å: residues whose RMSD exceeds it are listed
  std::size_t details = kDefaultDetails;  // targets with a full section
  std::string details_by = "rmsd";        // a kRankFigures name
};

// Where the page goes, piece by piece, in order.
using PageSink = std::function<io::Status(std::string_view)>;

// Keeps what the page needs as rows arrive: counts, the histograms' fine
// bins, a few worst targets per figure and the sections of the `details`
// worst ones; the table's rows wait in an unnamed temporary file, so the
// memory held does not grow with the rows.
class HtmlReport {
 public:
  // viewer_script is the molecular viewer's code, inlined once; empty
  // means a page without 3D views.
  explicit HtmlReport(ReportHead head, std::string_view viewer_script = {});
  ~HtmlReport();
  HtmlReport(const HtmlReport&) = delete;
  HtmlReport& operator=(const HtmlReport&) = delete;

  // The reference's coordinates for the 3D views (ReferenceViewJson).
  void set_reference_view(std::string json) { reference_view_ = std::move(json); }
  // view_json: the target's coordinates for its 3D view (TargetViewJson),
  // empty for none. Fails when the temporary file cannot be written.
  io::Status add(const results::Row& row, std::string_view view_json = {});
  std::size_t size() const { return rows_; }
  // Whether a row would keep its section if it came now; false means it
  // never will, so its 3D view need not be made. Safe on any thread.
  bool may_keep(const results::Row& row) const;

  // Writes the whole page to sink.
  io::Status finish(const PageSink& sink);
  // The whole page as one string, for tests and small pages.
  std::string finish();

 private:
  std::string SummaryHtml() const;
  ReportHead head_;
  const RankFigure* details_by_;
  ScoreSet scores_;  // the run's, whose columns the table has
  std::string_view viewer_;
  std::string reference_view_;
  std::FILE* spool_ = nullptr;
  io::Status spool_status_;
  WorstKept details_;
  // The key a row must pass to be kept; it only rises.
  std::atomic<double> bar_{-std::numeric_limits<double>::infinity()};
  // Heaps of the summary's lists: per kRankFigures entry, then per
  // kTargetFigures entry (only the scores fill theirs).
  std::vector<WorstKept> worst_;
  Histogram rmsds_;
  // Per kTargetFigures entry that is a score (IsScore), its values.
  std::vector<Histogram> score_values_;
  std::size_t rows_ = 0, failed_ = 0;
  std::size_t below_identity_ = 0;  // failed rows caught by the identity bar
};

// The body of one target's section: chart, facts, mutations, residues
// beyond the threshold, warnings. Exposed for tests.
std::string TargetBodyHtml(const results::Row& row, const ReportHead& head, bool with_view);

}  // namespace quorel::report
