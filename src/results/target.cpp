/*
 * Compares targets with a reference and turns exceptions into failed rows. CompareTarget goes
 * through one structure's chosen models, ReadTarget loads a file, and UnreadTarget stands in when
 * that fails. CompareTargets spreads the targets over threads that share the reference, dictionary
 * and options as const and draw their work from one atomic counter.
 */
#include "results/target.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "core/builder.h"
#include "core/diagnostics.h"
#include "formats/read.h"

namespace quorel::results {

// Safe to apply twice: CompareTarget prefixes an error for the row and again for the messages, and
// the second call returns it unchanged.
std::string Prefixed(const std::string& name, const std::string& message) {
  if (message.compare(0, name.size(), name) == 0) return message;
  return name + ": " + message;
}

TargetResult CompareTarget(const std::string& name, const std::shared_ptr<const Structure>& target,
                           const std::vector<std::string>& read_lines, const Structure& reference,
                           const RunOptions& options, const ModelStep& step) {
  TargetResult out;
  out.messages = read_lines;
  // A structure with at most one model is shared as it is, not extracted into a new one.
  const bool whole = target->models.size() <= 1;
  for (const std::int32_t serial : ComparedModels(*target, options.all_models)) {
    ModelResult m;
    try {
      m.target = whole ? target : std::make_shared<const Structure>(target->model(serial));
      m.comparison = std::make_shared<const Comparison>(Compare(*m.target, reference, options.compare));
      m.row = MakeRow(name, serial, *m.target, reference, *m.comparison, options.residue_rows);
      const std::vector<std::string> compare_lines = DiagnosticLines(m.comparison->diagnostics, name);
      // Each model's row repeats the read's lines, while out.messages took them once at the start.
      m.row.warnings = read_lines;
      m.row.warnings.insert(m.row.warnings.end(), compare_lines.begin(), compare_lines.end());
      out.messages.insert(out.messages.end(), compare_lines.begin(), compare_lines.end());
      // m is not yet in out.models, so the current size is its index. Running inside the try lets
      // an exception from the step fail this model alone.
      if (step) step(m, out.models.size());
    } catch (const std::bad_alloc&) {
      // Replacing m whole also drops a target or comparison set before the throw. bad_alloc
      // derives from std::exception, so its handler must come first.
      m = ModelResult{
          FailedRow(name, serial, Prefixed(name, "not enough memory to compare this target")), {}, {}};
    } catch (const std::exception& e) {
      m = ModelResult{FailedRow(name, serial, Prefixed(name, e.what())), {}, {}};
    }
    if (!m.row.ok) out.messages.push_back(Prefixed(name, m.row.error));
    out.models.push_back(std::move(m));
  }
  return out;
}

TargetResult UnreadTarget(const std::string& name, const std::string& why) {
  TargetResult out;
  out.models.push_back({FailedRow(name, 1, Prefixed(name, why)), {}, {}});
  out.messages.push_back(out.models.back().row.error);
  return out;
}

TargetInput ReadTarget(const std::string& path, const Dictionary& dictionary, bool aliases, Side side) {
  BuildOptions build;
  build.aliases = aliases;
  build.side = side;
  Diagnostics diagnostics;
  TargetInput in;
  in.name = path;
  in.structure = std::make_shared<const Structure>(ReadStructure(path, dictionary, build, diagnostics));
  in.read_lines = DiagnosticLines(diagnostics, path);
  return in;
}

std::vector<TargetResult> CompareTargets(const std::vector<TargetInput>& targets, const Structure& reference,
                                         const Dictionary& dictionary, const RunOptions& options,
                                         unsigned threads) {
  // Sized before the threads start: each worker writes only the slots it drew, which needs no lock
  // and keeps the input order.
  std::vector<TargetResult> out(targets.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // next++ hands out each index once; a worker stops at the first index past the end.
    for (std::size_t i; (i = next++) < targets.size();) {
      const TargetInput& in = targets[i];
      try {
        if (in.structure) {
          out[i] = CompareTarget(in.name, in.structure, in.read_lines, reference, options);
          continue;
        }
        const TargetInput read = ReadTarget(in.name, dictionary, options.aliases);
        out[i] = CompareTarget(in.name, read.structure, read.read_lines, reference, options);
      } catch (const std::bad_alloc&) {
        out[i] = UnreadTarget(in.name, "not enough memory to read this target");
      } catch (const std::exception& e) {
        out[i] = UnreadTarget(in.name, e.what());
      }
    }
  };
  // This thread works too; threads the system refuses are done without.
  std::vector<std::thread> pool;
  // The count starts at 1 for the calling thread: 4 threads and 10 targets start 3 more, 2 targets
  // start 1, and a threads value of 0 starts none.
  try {
    for (std::size_t k = 1; k < std::min<std::size_t>(threads, targets.size()); ++k) pool.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  // Joining must precede the return, since the workers hold references to out and next, and
  // destroying a joinable thread ends the program.
  for (std::thread& t : pool) t.join();
  return out;
}

}  // namespace quorel::results
