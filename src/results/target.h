// One target compared with the reference, model by model, as quorel-batch
// and Python do it: the models chosen, one comparison each, its row, and
// failures caught into rows, so that one target never stops a run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/compare.h"
#include "core/structure.h"
#include "results/options.h"
#include "results/row.h"

namespace quorel::results {

// One compared model. target and comparison are empty for a model whose
// comparison threw (its row says why).
struct ModelResult {
  Row row;
  std::shared_ptr<const Structure> target;  // the model as compared
  std::shared_ptr<const Comparison> comparison;
};

struct TargetResult {
  std::vector<ModelResult> models;
  // The target's diagnostics in order, one line each: the read's, each
  // model's comparison's, and each failed model's error.
  std::vector<std::string> messages;
};

// Called for each model (index: its place among the target's models)
// once its row is made, on the same thread: it may take what it needs
// from the model and drop target and comparison (only the row is kept
// then). An exception fails the model's row, as one from the comparison
// does.
using ModelStep = std::function<void(ModelResult&, std::size_t index)>;

// "name: message", unless message already starts with name.
std::string Prefixed(const std::string& name, const std::string& message);

// Compares every chosen model of target (one whole structure as read)
// with reference. read_lines are the read's diagnostics (DiagnosticLines).
// Throws only what step would not let it catch: nothing but bad_alloc
// outside a model's own work.
TargetResult CompareTarget(const std::string& name, const std::shared_ptr<const Structure>& target,
                           const std::vector<std::string>& read_lines, const Structure& reference,
                           const RunOptions& options, const ModelStep& step = {});

// The row of a target that could not be read: "name: why".
TargetResult UnreadTarget(const std::string& name, const std::string& why);

}  // namespace quorel::results
