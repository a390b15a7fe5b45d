// Reads the JSON document that JsonHead, JsonResult and JsonTail write,
// or the JSON Lines of JsonLinesHead and JsonLine, back into rows, one
// result at a time, also from shards merged into one.
#pragma once

#include <functional>
#include <string>

#include "io/status.h"
#include "results/row.h"

namespace quorel::results {

// The run a document's rows came from, as its head records it (names as
// written, not checked against the options' own).
struct RunHead {
  std::string reference;
  std::string fit = "backbone";
  std::string models = "first";
  int window = 16;
  bool exclude_mutated = false;
  std::string scores = "none";  // ScoresName; "none" for a document without it
  double prune = 0.0;           // CompareOptions::prune; 0 for a document without it
};

// Calls on_head once with the run's reference and options, then on_row
// per result in order; a result is dropped once handed on, so memory
// stays that of one result, and time is linear in the file's length. A
// document is an object holding "results"; anything else is read as JSON
// Lines, whose first head line is the run's (a head of RunHead's defaults
// when rows come first). Fails on a file that cannot be read, is not
// JSON, or does not follow the schema, saying what is wrong and where
// ("result 3: ...", "line 3: ...", "parse error at line 4, column 17:
// ..."), naming the file.
io::Status ReadJson(const std::string& path, const std::function<void(const RunHead&)>& on_head,
                    const std::function<void(const Row&)>& on_row);

}  // namespace quorel::results
