// The batch run: reference once, every target compared on a pool of
// threads, rows written in input order as they complete.
#pragma once

#include <string>
#include <vector>

#include "batch/messages.h"
#include "batch/report_run.h"
#include "batch/target.h"

namespace quorel::batch {

// The whole command on the process's standard streams; returns the exit
// status.
int RunBatch(const std::vector<std::string>& args);

}  // namespace quorel::batch
