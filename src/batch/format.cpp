/*
 * Passes the reference path and the run options that MakeRunOptions derives to the results model's
 * head writers.
 */
#include "batch/format.h"

#include "batch/batch.h"

namespace quorel::batch {

std::string JsonHead(const BatchOptions& o) { return results::JsonHead(o.reference, MakeRunOptions(o)); }

std::string JsonLinesHead(const BatchOptions& o) {
  return results::JsonLinesHead(o.reference, MakeRunOptions(o));
}

}  // namespace quorel::batch
