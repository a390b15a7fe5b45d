// The batch's rows and tables are the results model's: its rows and
// writers, and the JSON document's head made from the command line's
// options.
#pragma once

#include <string>

#include "batch/options.h"
#include "results/tables.h"

namespace quorel::batch {

using results::MutationRow;
using results::ResidueRef;
using results::ResidueRow;
using results::Row;

using results::FixedOrDash;
using results::JsonLine;
using results::JsonNumber;
using results::JsonResult;
using results::JsonString;
using results::JsonTail;
using results::ResidueHeader;
using results::ResidueLines;
using results::SummaryHeader;
using results::SummaryLine;
using results::TsvField;

std::string JsonHead(const BatchOptions& options);
std::string JsonLinesHead(const BatchOptions& options);

}  // namespace quorel::batch
