#include "batch/target.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "batch/report_run.h"
#include "formats/input.h"
#include "formats/names.h"
#include "formats/read.h"
#include "host/cores.h"
#include "report/view.h"
#include "results/moved.h"
#include "results/target.h"

namespace quorel::batch {

int RunCores() {
  static const int cores = static_cast<int>(AvailableCores());
  return cores;
}

std::uint64_t InflateCap(const BatchOptions& o) {
  if (o.max_inflated > 0) return o.max_inflated;
  // Asked once (a system call), not for every target.
  static const std::uint64_t physical = PhysicalMemoryBytes();
  return DefaultMaxInflatedBytes(static_cast<unsigned>(o.threads > 0 ? o.threads : RunCores()), physical);
}

CompareOptions MakeCompareOptions(const BatchOptions& o) {
  CompareOptions c;
  c.fit = o.fit;
  c.exclude_mutated = o.exclude_mutated;
  c.window = o.window;
  c.chains = o.chains;
  c.min_identity = o.min_identity;
  c.min_coverage = o.min_coverage;
  c.scores = o.scores;
  c.threshold = o.threshold;
  // The workers share the cores, as in reading (MakeBuildOptions).
  const int cores = RunCores();
  c.threads = static_cast<std::size_t>(std::max(1, cores / std::max(1, o.threads > 0 ? o.threads : cores)));
  c.prune = o.prune;
  return c;
}

results::RunOptions MakeRunOptions(const BatchOptions& o) {
  results::RunOptions r;
  r.compare = MakeCompareOptions(o);
  r.all_models = o.models == ModelChoice::kAll;
  r.ref_model = o.ref_model;
  r.aliases = o.aliases;
  // The outputs that show residues: the residue table, the JSON forms and
  // the report's charts.
  r.residue_rows =
      !o.residues.empty() || !o.json.empty() || !o.jsonl.empty() || !o.html.empty() || !o.plots.empty();
  // So do the per-residue figures and the mutations' local fits.
  r.compare.residue_figures = r.residue_rows;
  r.compare.local_fits = r.residue_rows;
  return r;
}

BuildOptions MakeBuildOptions(const BatchOptions& o, Side side) {
  BuildOptions b;
  b.aliases = o.aliases;
  b.side = side;
  // The workers share the cores: a large target is read on its share.
  const int cores = RunCores();
  b.threads = static_cast<std::size_t>(std::max(1, cores / std::max(1, o.threads > 0 ? o.threads : cores)));
  // No output shows a target's atom serials, occupancies or B factors.
  b.atom_details = side != Side::kTarget;
  return b;
}

TargetOutcome CompareTarget(const std::string& name, const Structure& target,
                            const Diagnostics& read_diagnostics, const Structure& reference,
                            const BatchOptions& options, bool want_moved, std::string moved_text,
                            Format format, bool gzip_moved, const report::HtmlReport* page) {
  const bool want_views = WantViews(options);
  // One model compared: its moved file is made of the text itself.
  const bool one_model = options.models != ModelChoice::kAll;
  TargetOutcome out;
  // A model's moved file and view are made while its comparison is at
  // hand; only its row is kept.
  const auto step = [&](results::ModelResult& m, std::size_t k) {
    std::string file, view;
    if (m.row.ok && want_moved && one_model)
      file = results::MovedOwnFile(std::move(moved_text), format, m.comparison->motion, name, gzip_moved,
                                   &target);
    else if (m.row.ok && want_moved)
      file = results::MovedFile(moved_text, format, m.comparison->motion, name, gzip_moved, &target,
                                {m.target.get(), false});
    if (m.row.ok && want_views && (!page || page->may_keep(m.row)))
      view = report::TargetViewJson(*m.target, reference, *m.comparison);
    m.target.reset();
    m.comparison.reset();
    out.views.resize(k + 1);
    out.views[k] = std::move(view);
    if (want_moved) {
      out.moved.resize(k + 1);
      out.moved[k] = std::move(file);
    }
  };
  // Borrowed: the caller's structure outlives the comparison.
  const std::shared_ptr<const Structure> borrowed(std::shared_ptr<const Structure>(), &target);
  results::TargetResult result = results::CompareTarget(
      name, borrowed, DiagnosticLines(read_diagnostics, name), reference, MakeRunOptions(options), step);
  out.messages = std::move(result.messages);
  for (results::ModelResult& m : result.models) out.rows.push_back(std::move(m.row));
  out.views.resize(out.rows.size());
  if (want_moved) out.moved.resize(out.rows.size());
  return out;
}

TargetOutcome Formatted(TargetOutcome outcome, const BatchOptions& options) {
  for (const Row& row : outcome.rows) {
    outcome.summary.push_back(SummaryLine(row, options.scores));
    if (!options.residues.empty()) outcome.residues.push_back(ResidueLines(row, options.scores));
  }
  return outcome;
}

TargetOutcome ProcessTarget(const TargetFile& file, const Structure& reference, const Dictionary& dictionary,
                            const BatchOptions& options, bool want_moved, const report::HtmlReport* page,
                            InputReader* reader) {
  const auto failed = [&](const std::string& why) {
    results::TargetResult unread = results::UnreadTarget(file.target, why);
    TargetOutcome out;
    out.rows.push_back(std::move(unread.models.front().row));
    out.messages = std::move(unread.messages);
    if (want_moved) out.moved.emplace_back();
    out.views.emplace_back();
    return out;
  };
  // The system would read the path only up to the NUL: another file.
  if (file.target.find('\0') != std::string::npos) return failed("path contains a NUL byte");
  try {
    InputOptions input_options;
    input_options.max_inflated_bytes = InflateCap(options);
    InputText input = reader != nullptr ? LoadInput(file.target, input_options, *reader, file.size)
                                        : LoadInput(file.target, input_options);
    Diagnostics diagnostics;
    Structure target =
        ParseInput(input, file.target, dictionary, MakeBuildOptions(options, Side::kTarget), diagnostics);
    if (!want_moved) {
      if (reader != nullptr)
        reader->recycle(input.bytes);
      else
        input.bytes = std::string();
    }
    return CompareTarget(file.target, target, diagnostics, reference, options, want_moved,
                         std::move(input.bytes), input.format, HasGzExtension(file.relative), page);
  } catch (const std::bad_alloc&) {
    return failed("not enough memory to read this target");
  } catch (const std::exception& e) {
    return failed(e.what());
  }
}

}  // namespace quorel::batch
