// Reads the JSON document of an earlier quorel-batch run (its --json)
// back into rows, one result at a time, so that a report can be drawn
// from it, also from shards merged into one document.
#pragma once

#include <functional>
#include <string>

#include "batch/row.h"
#include "report/html.h"

namespace quorel::report {

struct ReadJsonResult {
  bool ok = false;
  std::string error;      // what is wrong and where, naming the file
  std::size_t rows = 0;
};

// Calls on_head once with the run's reference and options (threshold
// left as head_defaults has it), then on_row per result in order; a
// result is dropped once handed on, so memory stays that of one result.
// Fails on a file that cannot be read, is not JSON, or does not follow the
// batch's schema.
ReadJsonResult ReadBatchJson(const std::string& path, const ReportHead& head_defaults,
                             const std::function<void(const ReportHead&)>& on_head,
                             const std::function<void(const batch::Row&)>& on_row);

}  // namespace quorel::report
