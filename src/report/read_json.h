// The head and rows of an earlier quorel-batch run's JSON document (its
// --json), for a report drawn from it.
#pragma once

#include <functional>
#include <string>

#include "io/status.h"
#include "report/html.h"
#include "results/json_read.h"
#include "results/row.h"

namespace quorel::report {

// results::ReadJson with the document's head as the report's: the
// threshold as head_defaults has it.
io::Status ReadBatchJson(const std::string& path, const ReportHead& head_defaults,
                         const std::function<void(const ReportHead&)>& on_head,
                         const std::function<void(const results::Row&)>& on_row);

}  // namespace quorel::report
