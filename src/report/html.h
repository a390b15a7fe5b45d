// The batch report as one self-contained HTML page: a summary (counts,
// histogram of RMSDs, a sortable and filterable table of targets) and a
// section per target whose chart and tables the page inserts when the
// section scrolls into view. Style, script and data are inline; the page
// fetches nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "results/json_read.h"
#include "results/row.h"

namespace quorel::report {

// What the page says about the run as a whole: the run, as a JSON
// document's head records it, and the report's own threshold.
struct ReportHead : results::RunHead {
  double threshold = 2.0;  // Å: residues whose RMSD exceeds it are listed
};

// Collects the targets' sections as rows arrive (the rows themselves are
// not kept) and assembles the page at the end.
class HtmlReport {
 public:
  // viewer_script is the molecular viewer's code, inlined once; empty
  // means a page without 3D views.
  explicit HtmlReport(ReportHead head, std::string_view viewer_script = {});

  // The reference's coordinates for the 3D views (ReferenceViewJson).
  void set_reference_view(std::string json) { reference_view_ = std::move(json); }
  // view_json: the target's coordinates for its 3D view (TargetViewJson),
  // empty for none.
  void add(const results::Row& row, std::string_view view_json = {});
  std::size_t size() const { return rows_; }

  std::string finish() const;

 private:
  ReportHead head_;
  std::string_view viewer_;
  std::string reference_view_;
  std::string sections_;
  std::string summary_rows_;
  std::vector<double> rmsds_;
  std::size_t rows_ = 0, failed_ = 0;
};

// The body of one target's section: chart, facts, mutations, residues
// beyond the threshold, warnings. Exposed for tests.
std::string TargetBodyHtml(const results::Row& row, const ReportHead& head, bool with_view);

}  // namespace quorel::report
