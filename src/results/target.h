// One target compared with the reference, model by model, as quorel-batch
// and Python do it: the models chosen, one comparison each, its row, and
// failures caught into rows, so that one target never stops a run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/builder.h"
#include "core/compare.h"
#include "core/dictionary.h"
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
// A model's failure, its step's included, is its row's; only running out
// of memory outside a model's own work throws.
TargetResult CompareTarget(const std::string& name, const std::shared_ptr<const Structure>& target,
                           const std::vector<std::string>& read_lines, const Structure& reference,
                           const RunOptions& options, const ModelStep& step = {});

// The row of a target that could not be read: "name: why".
TargetResult UnreadTarget(const std::string& name, const std::string& why);

// A target of CompareTargets: a structure already read, with its read's
// diagnostics, or a file to read.
struct TargetInput {
  std::string name;                            // the file, or the structure's path
  std::shared_ptr<const Structure> structure;  // empty: read the file
  std::vector<std::string> read_lines;
};

// Reads a structure file as a target (or, with side, as what it is for):
// gzip or not, PDB or mmCIF, with aliases as asked, and its diagnostics.
// Throws as ReadStructure does.
TargetInput ReadTarget(const std::string& path, const Dictionary& dictionary, bool aliases,
                       Side side = Side::kTarget);

// Compares every target with reference on up to threads threads, one
// target at a time each; results in input order. A file is read with
// dictionary and options.aliases; one that cannot be read gives its
// failed row, and the others go on.
std::vector<TargetResult> CompareTargets(const std::vector<TargetInput>& targets, const Structure& reference,
                                         const Dictionary& dictionary, const RunOptions& options,
                                         unsigned threads);

}  // namespace quorel::results
