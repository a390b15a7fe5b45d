/*
 * Turns batch options and result rows into an HTML page and SVG charts. RunReportFrom drives the
 * rest from saved JSON: it opens the outputs, then reads the file through two callbacks, one that
 * makes the page from the head and one that adds each row and writes its chart. The page is
 * finished and committed only after the whole read succeeded. A failed chart is reported and
 * remembered without stopping the run, while a failed read or page ends it.
 */
#include "batch/report_run.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <filesystem>
#include <memory>

#include "formats/names.h"
#include "report/assets.h"
#include "report/chart.h"
#include "report/read_json.h"
#include "results/target.h"

namespace quorel::batch {

using results::Prefixed;

report::ReportHead MakeReportHead(const BatchOptions& o) {
  report::ReportHead h;
  h.reference = o.reference;
  h.fit = FitName(o.fit);
  h.models = results::ModelsName(o.models == ModelChoice::kAll);
  h.window = o.window;
  h.exclude_mutated = o.exclude_mutated;
  h.scores = ScoresName(o.scores);
  h.prune = o.prune;
  h.threshold = o.threshold;
  h.details = o.details;
  h.details_by = o.details_by;
  return h;
}

std::string PlotPath(const std::string& dir, const std::string& relative, bool per_model,
                     std::int32_t model) {
  return JoinPath(dir, PlotName(relative, per_model, model));
}

io::Status WritePlot(const std::string& dir, const std::string& relative, bool per_model,
                     const io::Status& claimed, const Row& row, double threshold) {
  // A failed claim is passed on without writing, so whatever already stands under that name is
  // left alone.
  io::Status s = claimed.ok ? WriteWholeFile(dir, PlotName(relative, per_model, row.model),
                                             report::TargetChartSvg(row, threshold))
                            : claimed;
  if (!s.ok) s.error = "chart not written: " + s.error;
  return s;
}

bool WantViews(const BatchOptions& o) { return !o.html.empty() && !report::ViewerScript().empty(); }

std::string PlotName(const std::string& relative, bool per_model, std::int32_t model) {
  return WithoutStructureExtension(MovedName(relative, per_model, model)) + ".svg";
}

bool PreparePlots(const BatchOptions& o) {
  // Without a plots directory there is nothing to prepare, which counts as success.
  if (o.plots.empty()) return true;
  const io::Status made = PrepareOutputDirectory(o.plots);
  if (made.ok) return true;
  PrintError(made.error);
  return false;
}

int RunReportFrom(const BatchOptions& o, OutputNames& names) {
  OutputStream html;
  if (!o.html.empty()) {
    // Opened before the JSON is read, so an unusable output path ends the run before that work.
    const io::Status opened = html.open(o.html);
    if (!opened.ok) {
      PrintError(opened.error);
      return kNothingDone;
    }
  }
  if (!PreparePlots(o)) return kNothingDone;
  report::ReportHead defaults;
  defaults.threshold = o.threshold;
  defaults.details = o.details;
  defaults.details_by = o.details_by;
  std::unique_ptr<report::HtmlReport> page;
  bool per_model = false;
  bool plot_failed = false;
  io::Status added;
  [[maybe_unused]] std::size_t rows = 0;  // read so far
  const io::Status read = report::ReadBatchJson(
      o.report_from, defaults,
      [&](const report::ReportHead& head) {
        // The row callback and finish() dereference page, so the head has to arrive before the
        // first row.
        page = std::make_unique<report::HtmlReport>(head);
        per_model = head.models == "all";
      },
      [&](const Row& row) {
        // After the first failed add no more rows go to the page, but reading and charts go on;
        // the error is reported after the read.
        if (html.is_open() && added.ok) added = page->add(row);
#ifdef __GLIBC__
        // Each row's parse and section come and go; the free pages they
        // leave behind go back to the system now and then, or the peak
        // creeps up with the rows (35.5 MB at 10^4 rows, 37.0 MB at 10^5;
        // 33.3 and 33.6 MB with this, in no more time).
        if (++rows % 4096 == 0) ::malloc_trim(0);
#endif
        if (!o.plots.empty()) {
          // Only the file name is kept, so a/x.pdb and b/x.pdb ask for the same chart path; the
          // claim is made before writing for that reason.
          const std::string base = std::filesystem::path(row.target).filename().string();
          const io::Status chart = WritePlot(
              o.plots, base, per_model,
              names.claim(PlotPath(o.plots, base, per_model, row.model), row.target, nullptr, kChart), row,
              o.threshold);
          if (!chart.ok) {
            PrintError(Prefixed(row.target, chart.error));
            plot_failed = true;
          }
        }
      });
  if (!read.ok || !added.ok) {
    // A read error takes precedence over a page error, and returning here leaves the page
    // uncommitted.
    PrintError(read.ok ? added.error : read.error);
    return kNothingDone;
  }
  if (html.is_open()) {
    io::Status written = page->finish([&](std::string_view piece) { return html.write(piece); });
    if (written.ok) written = html.commit();
    if (!written.ok) {
      PrintError(written.error);
      return kNothingDone;
    }
  }
  return plot_failed ? kSomeFailed : kAllCompared;
}

}  // namespace quorel::batch
