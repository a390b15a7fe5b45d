// One target of a batch: read, compared model by model through the
// results layer, with what the run's outputs want of each model made on
// the worker while its comparison is at hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/discover.h"
#include "batch/format.h"
#include "batch/options.h"
#include "core/builder.h"
#include "core/compare.h"
#include "core/diagnostics.h"
#include "core/dictionary.h"
#include "core/structure.h"
#include "formats/detect.h"
#include "formats/input.h"
#include "io/status.h"
#include "report/html.h"
#include "results/options.h"

namespace quorel::batch {

// What one target gives: a row per compared model and, when moved files
// are wanted, each ok row's moved file content (empty for a failed row).
struct TargetOutcome {
  std::vector<Row> rows;
  std::vector<std::string> moved;
  std::vector<std::string> views;     // per row, its 3D view's coordinates for the report; empty for none
  std::vector<std::string> messages;  // diagnostics for standard error, one line each
  // Per row, its lines of the summary and per-residue tables, made on the
  // worker (the rows go out in order on one thread, which only writes
  // them); empty when not made.
  std::vector<std::string> summary, residues;
  // Per row, whether its worker wrote its moved file itself, and how that
  // went.
  std::vector<char> written;
  std::vector<io::Status> write_status;
};

// The engine's options from the command line's.
CompareOptions MakeCompareOptions(const BatchOptions& options);
results::RunOptions MakeRunOptions(const BatchOptions& options);
BuildOptions MakeBuildOptions(const BatchOptions& options, Side side);

using ::quorel::DiagnosticLines;

// The cores of the run, asked once: the affinity does not change during
// a batch.
int RunCores();

// The most a gzip input may inflate to: as given, else what keeps every
// worker's refused input together within the machine's memory.
std::uint64_t InflateCap(const BatchOptions& options);

// Compares a target already parsed. moved_text and format are the target's
// text for moved files (under one model compared, moved where it stands);
// gzip_moved compresses them. want_moved false leaves TargetOutcome::moved
// empty. page, when given, is the report that will take the rows: a row's
// 3D view is made only if the page may keep it.
TargetOutcome CompareTarget(const std::string& name, const Structure& target,
                            const Diagnostics& read_diagnostics, const Structure& reference,
                            const BatchOptions& options, bool want_moved, std::string moved_text,
                            Format format, bool gzip_moved, const report::HtmlReport* page = nullptr);

// Reads and compares one target file; never throws. reader, when given,
// reads it (one of the thread's targets in turn) and takes its text back
// when no moved file wants it.
TargetOutcome ProcessTarget(const TargetFile& file, const Structure& reference, const Dictionary& dictionary,
                            const BatchOptions& options, bool want_moved,
                            const report::HtmlReport* page = nullptr, InputReader* reader = nullptr);

// The outcome with its table lines made (on the worker that compared it).
TargetOutcome Formatted(TargetOutcome outcome, const BatchOptions& options);

}  // namespace quorel::batch
