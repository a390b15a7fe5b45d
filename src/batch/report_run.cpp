#include "batch/report_run.h"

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
  h.fit = results::FitName(o.fit);
  h.models = results::ModelsName(o.models == ModelChoice::kAll);
  h.window = o.window;
  h.exclude_mutated = o.exclude_mutated;
  h.threshold = o.threshold;
  return h;
}

std::string PlotPath(const std::string& dir, const std::string& relative, bool per_model, std::int32_t model) {
  return JoinPath(dir, PlotName(relative, per_model, model));
}

std::string WritePlot(const std::string& dir, const std::string& relative, bool per_model, const std::string& refused,
                      const Row& row, double threshold) {
  const std::string why =
      refused.empty()
          ? WriteWholeFile(dir, PlotName(relative, per_model, row.model), report::TargetChartSvg(row, threshold))
          : refused;
  return why.empty() ? why : "chart not written: " + why;
}

bool WantViews(const BatchOptions& o) { return !o.html.empty() && !report::ViewerScript().empty(); }

std::string PlotName(const std::string& relative, bool per_model, std::int32_t model) {
  return WithoutStructureExtension(MovedName(relative, per_model, model)) + ".svg";
}

bool PreparePlots(const BatchOptions& o) {
  if (o.plots.empty()) return true;
  const std::string error = PrepareOutputDirectory(o.plots);
  if (error.empty()) return true;
  PrintError(error);
  return false;
}

int RunReportFrom(const BatchOptions& o, OutputNames& names) {
  OutputStream html;
  std::string error;
  if (!o.html.empty() && !html.open(o.html, error)) {
    PrintError(error);
    return kNothingDone;
  }
  if (!PreparePlots(o)) return kNothingDone;
  report::ReportHead defaults;
  defaults.threshold = o.threshold;
  std::unique_ptr<report::HtmlReport> page;
  bool per_model = false;
  bool plot_failed = false;
  const report::ReadJsonResult read = report::ReadBatchJson(
      o.report_from, defaults,
      [&](const report::ReportHead& head) {
        page = std::make_unique<report::HtmlReport>(head);
        per_model = head.models == "all";
      },
      [&](const Row& row) {
        if (html.is_open()) page->add(row);
        if (!o.plots.empty()) {
          const std::string base = std::filesystem::path(row.target).filename().string();
          const std::string why =
              WritePlot(o.plots, base, per_model,
                        names.claim(PlotPath(o.plots, base, per_model, row.model), row.target, nullptr, kChart), row,
                        o.threshold);
          if (!why.empty()) {
            PrintError(Prefixed(row.target, why));
            plot_failed = true;
          }
        }
      });
  if (!read.ok) {
    PrintError(read.error);
    return kNothingDone;
  }
  if (html.is_open() && (!html.write(page->finish(), error) || !html.commit(error))) {
    PrintError(error);
    return kNothingDone;
  }
  return plot_failed ? kSomeFailed : kAllCompared;
}

}  // namespace quorel::batch
