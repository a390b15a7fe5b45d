// The batch's report: the page's head from the options, the per-row
// charts under --plots, and --report-from, the report of an earlier run.
#pragma once

#include <cstdint>
#include <string>

#include "batch/format.h"
#include "batch/messages.h"
#include "batch/options.h"
#include "batch/output.h"
#include "io/status.h"
#include "report/html.h"

namespace quorel::batch {

// The kind a chart's name is claimed as.
constexpr const char* kChart = "the chart";

report::ReportHead MakeReportHead(const BatchOptions& options);

// True when the report gets 3D views: --html given and the viewer built in.
bool WantViews(const BatchOptions& options);

// The name of a row's chart under --plots: its moved file's name with
// the structure extension (and .gz) replaced by .svg (x.model2.svg).
std::string PlotName(const std::string& relative, bool per_model, std::int32_t model);

// The path of a row's chart under --plots.
std::string PlotPath(const std::string& dir, const std::string& relative, bool per_model, std::int32_t model);

// Writes a row's chart under dir once its name is claimed (claimed: the
// claim's outcome); a failure, the claim's or the write's, says the chart
// was not written.
io::Status WritePlot(const std::string& dir, const std::string& relative, bool per_model,
                     const io::Status& claimed, const Row& row, double threshold);

// The --plots directory, made when missing; false after the message.
bool PreparePlots(const BatchOptions& options);

// --report-from: the page and charts of an earlier run's JSON, with
// names holding the run's files. Returns the exit status.
int RunReportFrom(const BatchOptions& options, OutputNames& names);

}  // namespace quorel::batch
