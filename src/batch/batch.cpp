#include "batch/batch.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "batch/file_writers.h"
#include "batch/format.h"
#include "batch/output.h"
#include "batch/pool.h"
#include "batch/progress.h"
#include "formats/input.h"
#include "formats/read.h"
#include "report/assets.h"
#include "report/html.h"
#include "report/view.h"
#include "results/target.h"

namespace quorel::batch {

namespace {

// The dictionary beside the executable (bin/../dat), else the installed one.
std::string DefaultDictionary() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = exe.parent_path() / ".." / "dat" / "ResAtom.inp";
    if (std::filesystem::is_regular_file(beside, ec)) return beside.string();
  }
  return Dictionary::InstalledPath();
}

using results::Prefixed;

// A target whose rows wait for their moved files: per row, why its file
// was refused, or the write under way.
struct Waiting {
  std::size_t index = 0;
  TargetOutcome outcome;
  std::vector<io::Status> refused;
  std::vector<io::Status> charts;  // per row, its chart's name claimed or why not
  std::vector<std::future<io::Status>> writes;
  bool ready() const {
    for (const auto& w : writes)
      if (w.valid() && w.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    return true;
  }
};

struct Outputs {
  OutputStream tsv, residues, json, jsonl, html;
  bool first_json = true;
};

// The usage error of two outputs that are one file, or of a table that is
// an input; false after the message.
bool FilesApart(const BatchOptions& o, std::vector<TargetFile>& targets, const std::string& dictionary,
                std::size_t threads, OutputNames& names) {
  const io::Status apart = RegisterFiles(o, targets, dictionary, threads, names);
  if (apart.ok) return true;
  PrintError(apart.error);
  PrintHelpHint();
  return false;
}

// Targets read at a time when they are streamed. Each block's workers
// leave with it and its free pages go back (below), so the peak is that
// of one block: with 4,096 a block it was 10 % higher and varied more
// from run to run, in the same time.
constexpr std::size_t kStreamBlock = 1024;

// The next targets of source, up to most, into files; whether more may
// follow.
bool PullTargets(TargetSource& source, std::size_t most, std::vector<TargetFile>& files) {
  files.clear();
  for (TargetFile f; files.size() < most;) {
    if (!source.next(f)) return false;
    files.push_back(std::move(f));
  }
  return true;
}

// The usage error of a target that is a table; false after the message.
bool TargetsApart(const BatchOptions& o, std::vector<TargetFile>& targets, std::size_t threads,
                  OutputNames& names) {
  const io::Status apart = CheckTargetsApart(o, targets, threads, names);
  if (apart.ok) return true;
  PrintError(apart.error);
  PrintHelpHint();
  return false;
}

// Loads the dictionary and the reference (its diagnostics shown unless
// quiet, and kept in reference_lines); false after the message.
bool LoadReference(const BatchOptions& o, const std::string& dictionary_path, Dictionary& dictionary,
                   Structure& reference, std::set<std::string>& reference_lines) {
  try {
    dictionary = Dictionary::Load(dictionary_path);
    Diagnostics diagnostics;
    const BuildOptions build = MakeBuildOptions(o, Side::kReference);
    const std::string ref_name = o.reference == "-" ? "standard input" : o.reference;
    InputOptions input_options;
    input_options.max_inflated_bytes = InflateCap(o);
    Structure whole =
        ParseInput(LoadInput(o.reference, input_options), ref_name, dictionary, build, diagnostics);
    for (std::string& line : DiagnosticLines(diagnostics, ref_name)) {
      if (!o.quiet) PrintLine(line);
      reference_lines.insert(std::move(line));
    }
    reference = ReferenceModel(std::move(whole), o.ref_model, ref_name);
    return true;
  } catch (const std::bad_alloc&) {
    PrintError("not enough memory for the reference");
  } catch (const std::exception& e) {
    PrintError(e.what());
  }
  return false;
}

// Opens the tables, makes the --plots and --out-dir directories and
// writes the tables' heads; false after the message.
bool OpenOutputs(const BatchOptions& o, Outputs& out) {
  io::Status s = out.tsv.open(o.tsv.empty() ? "-" : o.tsv);
  if (s.ok && !o.residues.empty()) s = out.residues.open(o.residues);
  if (s.ok && !o.json.empty()) s = out.json.open(o.json);
  if (s.ok && !o.jsonl.empty()) s = out.jsonl.open(o.jsonl);
  if (s.ok && !o.html.empty()) s = out.html.open(o.html);
  if (!s.ok) {
    PrintError(s.error);
    return false;
  }
  if (!PreparePlots(o)) return false;
  if (!o.out_dir.empty()) s = PrepareOutputDirectory(o.out_dir);
  if (s.ok) s = out.tsv.write(SummaryHeader(o.scores));
  if (s.ok && out.residues.is_open()) s = out.residues.write(ResidueHeader(o.scores));
  if (s.ok && out.json.is_open()) s = out.json.write(JsonHead(o));
  if (s.ok && out.jsonl.is_open()) s = out.jsonl.write(JsonLinesHead(o));
  if (!s.ok) PrintError(s.error);
  return s.ok;
}

// Per target, the path of its moved file when its worker may write it
// itself, else empty. A moved file whose name no other target can want
// (as moved file or chart) and no input or table has is written by the
// worker that made it, should the name still be free then: whatever the
// other rows do, its claim would succeed. Other names are claimed in
// input order and written on writer threads; any_claimed tells whether
// there are such.
std::vector<std::string> DirectNames(const BatchOptions& o, const std::vector<TargetFile>& files,
                                     OutputNames& names, bool& any_claimed) {
  const std::size_t total = files.size();
  const bool want_plots = !o.plots.empty();
  std::vector<std::string> direct(total), keys(total), chart_keys(want_plots ? total : 0);
  std::map<std::string, int> wanted;
  for (std::size_t i = 0; i < total; ++i) {
    direct[i] = JoinPath(o.out_dir, MovedName(files[i].relative, false, 1));
    keys[i] = names.name_key(direct[i]);
    ++wanted[keys[i]];
    if (want_plots) ++wanted[chart_keys[i] = names.name_key(PlotPath(o.plots, files[i].relative, false, 1))];
  }
  // A row whose chart is refused gets no moved file either.
  const auto free = [&](const std::string& key) {
    return wanted[key] == 1 && !names.is_input_key(key) && !names.is_claimed_key(key);
  };
  any_claimed = false;
  for (std::size_t i = 0; i < total; ++i) {
    if (free(keys[i]) && (!want_plots || free(chart_keys[i]))) continue;
    direct[i].clear();
    any_claimed = true;
  }
  return direct;
}

// On a worker: writes the moved files of a target whose name is its own
// (direct, from DirectNames; empty: none), marking each row's file
// written, or why not. names_taken: a name was found taken, so every
// later one is looked up first.
void WriteOwn(const io::BaseDirectory& out_dir, const std::string& relative, const std::string& direct,
              const OutputNames& names, std::atomic<bool>& names_taken, TargetOutcome& outcome,
              InputReader& reader) {
  outcome.written.assign(outcome.rows.size(), 0);
  outcome.write_status.resize(outcome.rows.size());
  if (direct.empty()) return;
  for (std::size_t r = 0; r < outcome.rows.size() && r < outcome.moved.size(); ++r) {
    if (!outcome.rows[r].ok) continue;
    // Nearly always a new name, written without looking it up first,
    // until a run over the files of an earlier one shows otherwise. A
    // file there from an earlier run is replaced; a link, or a hard link
    // to an input, takes the claim on the writing thread.
    bool exists = names_taken.load(std::memory_order_relaxed);
    if (!exists) {
      io::Status made = WriteNewFile(out_dir, relative, outcome.moved[r]);
      exists = !made.ok && made.errnum == EEXIST;
      if (exists)
        names_taken.store(true, std::memory_order_relaxed);
      else
        outcome.write_status[r] = std::move(made);
    }
    if (exists) {
      struct stat st {};
      const bool found = ::lstat(direct.c_str(), &st) == 0;
      if (found ? S_ISLNK(st.st_mode) || names.is_input_file(st) : errno != ENOENT) continue;
      outcome.write_status[r] = WriteWholeFile(out_dir, relative, outcome.moved[r], !found);
    }
    outcome.written[r] = 1;
    // The moved text is, most often, the buffer the target was read into.
    reader.recycle(outcome.moved[r]);
  }
}

}  // namespace

int RunBatch(const std::vector<std::string>& args) {
  const ParsedCommand cmd = ParseCommandLine(args);
  switch (cmd.status) {
    case ParseStatus::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return kAllCompared;
    case ParseStatus::kVersion:
      std::printf("%s %s\n", kProgram, QUOREL_VERSION);
      return kAllCompared;
    case ParseStatus::kUsageError:
      PrintError(cmd.message);
      PrintHelpHint();
      return kNothingDone;
    case ParseStatus::kRun:
      break;
  }
  const BatchOptions& o = cmd.options;
  if (!o.report_from.empty()) {
    OutputNames names;
    std::vector<TargetFile> none;
    return FilesApart(o, none, "", 1, names) ? RunReportFrom(o, names) : kNothingDone;
  }

  const std::string dictionary_path = o.dictionary.empty() ? DefaultDictionary() : o.dictionary;
  Dictionary dictionary;
  Structure reference;
  std::set<std::string> reference_lines;
  if (!LoadReference(o, dictionary_path, dictionary, reference, reference_lines)) return kNothingDone;

  // Without moved files, charts or a name list no target needs the others:
  // they are read, compared with the tables and compared with the
  // reference a block at a time, so memory does not grow with their
  // number. Otherwise every name is claimed against every input, and all
  // are read first.
  const bool stream = o.out_dir.empty() && o.plots.empty() && o.name_list.empty();
  TargetSource source(o.targets, std::cin, o.null_list);
  Discovery discovery;
  bool more = PullTargets(source, stream ? kStreamBlock : SIZE_MAX, discovery.files);
  for (const std::string& w : source.take_warnings()) PrintLine(w);
  if (discovery.files.empty()) {
    PrintError("no target found");
    return kNothingDone;
  }

  std::vector<std::string> claimed_by;  // per target, who wanted its name before this run
  if (!o.name_list.empty()) {
    const std::string label = "--name-list " + o.name_list;
    std::ifstream file;
    if (o.name_list != "-") {
      file.open(o.name_list, std::ios::binary);
      if (!file) {
        PrintError("cannot read " + label + ": " + std::strerror(errno));
        return kNothingDone;
      }
    }
    const io::Status named =
        ApplyNameList(o.name_list == "-" ? std::cin : file, label, discovery.files, claimed_by);
    if (!named.ok) {
      PrintError(named.error);
      return kNothingDone;
    }
  }

  const int threads = static_cast<int>(std::min<std::size_t>(
      o.threads > 0 ? static_cast<std::size_t>(o.threads) : static_cast<std::size_t>(RunCores()),
      discovery.files.size()));
  // Every input and table, known by its file before anything is written:
  // moved files and charts are claimed against them.
  OutputNames names;
  if (!FilesApart(o, discovery.files, dictionary_path, static_cast<std::size_t>(threads), names))
    return kNothingDone;
  // The targets past the first block are compared with the tables before
  // anything is written too, read once more; a list on standard input can
  // be read once only, and each block of it is compared as it comes.
  const bool from_stdin = std::find(o.targets.begin(), o.targets.end(), "-") != o.targets.end();
  if (more && !from_stdin) {
    TargetSource again(o.targets, std::cin, o.null_list);
    std::vector<TargetFile> block;
    for (std::size_t skip = discovery.files.size();
         skip > 0 && PullTargets(again, std::min(skip, kStreamBlock), block);)
      skip -= block.size();
    for (bool left = true; left;) {
      left = PullTargets(again, kStreamBlock, block);
      if (!TargetsApart(o, block, static_cast<std::size_t>(threads), names)) return kNothingDone;
    }
  }

  // Names wanted first by targets outside this run are theirs, as if their
  // rows had come before this run's first one.
  const bool per_model = o.models == ModelChoice::kAll;
  for (std::size_t i = 0; i < claimed_by.size(); ++i) {
    if (claimed_by[i].empty()) continue;
    if (per_model) {
      PrintError("--name-list: a name wanted by an earlier target needs --models first (line " +
                 std::to_string(i + 1) + ")");
      return kNothingDone;
    }
    if (!o.out_dir.empty())
      (void)names.claim(JoinPath(o.out_dir, MovedName(discovery.files[i].relative, false, 1)), claimed_by[i]);
    if (!o.plots.empty())
      (void)names.claim(PlotPath(o.plots, discovery.files[i].relative, false, 1), claimed_by[i], nullptr,
                        kChart);
  }

  Outputs out;
  if (!OpenOutputs(o, out)) return kNothingDone;
  // Opened once: each moved file is made from it, without looking the
  // directory's path up again.
  const io::BaseDirectory out_dir = o.out_dir.empty() ? io::BaseDirectory() : io::BaseDirectory(o.out_dir);
  io::Status written;  // the tables' writes: the first failure ends the run
  const bool want_views = WantViews(o);
  report::HtmlReport page(MakeReportHead(o), want_views ? report::ViewerScript() : std::string_view());
  if (want_views) page.set_reference_view(report::ReferenceViewJson(reference));
  bool plot_failed = false;
  const bool want_moved = !o.out_dir.empty();
  const bool want_plots = !o.plots.empty();

  Progress progress(!o.quiet && ::isatty(STDERR_FILENO), stream && more ? 0 : discovery.files.size());
  bool any_failed = false;
  // Compares the targets of one block (all of them unless streamed), the
  // first of which is the run's target number first; last: no block
  // follows.
  const auto run_block = [&](const std::vector<TargetFile>& files, std::size_t first, bool last) {
    const std::size_t total = files.size();
    Pool pool(total, static_cast<std::size_t>(threads) * 4, RunCores() > threads);
    // One thread: the loop below compares and writes each target itself,
    // with no hand-over between threads.
    bool inline_work = threads == 1;

    // Moved files their workers (or, on one thread, the loop) write
    // without claiming their names (DirectNames).
    bool any_claimed = want_moved;
    const std::vector<std::string> direct = want_moved && !per_model
                                                ? DirectNames(o, files, names, any_claimed)
                                                : std::vector<std::string>(total);
    std::atomic<bool> names_taken{false};
    std::vector<std::thread> workers;
    try {
      for (int k = 0; k < threads && !inline_work; ++k)
        workers.emplace_back([&] {
          try {
            std::deque<std::size_t> made;
            InputReader reader;
            for (std::size_t i; pool.take(i);) {
              pool.recycle(made);
              TargetOutcome outcome =
                  Formatted(ProcessTarget(files[i], reference, dictionary, o, want_moved, &page, &reader), o);
              if (want_moved)
                WriteOwn(out_dir, files[i].relative, direct[i], names, names_taken, outcome, reader);
              pool.put(i, std::move(outcome));
              made.push_back(i);
            }
          } catch (...) {
            pool.fail(std::current_exception());
          }
        });
    } catch (const std::system_error&) {
      // Fewer threads than asked for; with none, the work is done inline.
    }
    if (workers.empty()) inline_work = true;
    JoinWorkers join_workers(pool, workers);

    // Moved files are claimed in input order as targets arrive and written
    // on other threads; a target's rows go out, in order, once its files are
    // written. Waiting targets keep their place in the pool's window.
    FileWriters writers(any_claimed && !inline_work ? threads : 0);
    std::deque<Waiting> waiting;
    const auto emit = [&](Waiting& w) {
      const std::size_t i = w.index;
      TargetOutcome& outcome = w.outcome;
      std::vector<char> made_ok(outcome.rows.size());
      for (std::size_t r = 0; r < outcome.rows.size(); ++r) made_ok[r] = outcome.rows[r].ok;
      for (std::size_t r = 0; r < outcome.rows.size(); ++r) {
        Row& row = outcome.rows[r];
        if (want_moved && row.ok) {
          const io::Status moved = w.writes[r].valid() ? w.writes[r].get() : std::move(w.refused[r]);
          if (!moved.ok) {
            row.ok = false;
            row.error = moved.error;
            outcome.messages.push_back(Prefixed(row.target, moved.error));
          }
        }
        if (want_plots) {
          // A chart that cannot be written fails its row, as a moved file does.
          const io::Status chart =
              WritePlot(o.plots, files[i].relative, per_model, w.charts[r], row, o.threshold);
          if (!chart.ok) {
            if (chart.error != row.error) outcome.messages.push_back(Prefixed(row.target, chart.error));
            if (row.ok) {
              row.ok = false;
              row.error = chart.error;
            }
            plot_failed = true;
          }
        }
        any_failed = any_failed || !row.ok;
        if (out.html.is_open() && written.ok)
          written = page.add(row, r < outcome.views.size() ? outcome.views[r] : std::string());
        // Lines made on the worker stand unless the row changed since.
        const bool made = r < outcome.summary.size() && !outcome.summary[r].empty() && row.ok == made_ok[r];
        if (written.ok) written = out.tsv.write(made ? outcome.summary[r] : SummaryLine(row, o.scores));
        if (written.ok && out.residues.is_open())
          written = out.residues.write(made && r < outcome.residues.size() ? outcome.residues[r]
                                                                           : ResidueLines(row, o.scores));
        if (written.ok && out.json.is_open())
          written = out.json.write(JsonResult(row, out.first_json, o.scores));
        if (written.ok && out.jsonl.is_open()) written = out.jsonl.write(JsonLine(row, o.scores));
        if (!written.ok) break;
        out.first_json = false;
      }
      progress.clear();
      for (const std::string& m : outcome.messages) {
        // Failures always show; warnings not with --quiet.
        const bool failure = std::any_of(outcome.rows.begin(), outcome.rows.end(), [&](const Row& row) {
          return !row.ok && m.find(row.error) != std::string::npos;
        });
        // A target that is the reference's file repeats the reference's
        // warnings, which are shown once.
        if ((!o.quiet || failure) && (failure || !reference_lines.count(m))) PrintLine(m);
      }
      progress.update(first + i + 1, last && i + 1 == total);
      pool.written(i, std::move(outcome));
    };
    // Up to half the window waits for its files; the rest keeps the workers busy.
    InputReader inline_reader;
    const std::size_t most_waiting = static_cast<std::size_t>(threads) * 2;
    for (std::size_t i = 0; i < total && written.ok; ++i) {
      Waiting w;
      w.index = i;
      if (inline_work) {
        w.outcome = ProcessTarget(files[i], reference, dictionary, o, want_moved, &page, &inline_reader);
        if (want_moved)
          WriteOwn(out_dir, files[i].relative, direct[i], names, names_taken, w.outcome, inline_reader);
      } else {
        w.outcome = pool.get(i);
      }
      w.refused.resize(w.outcome.rows.size());
      w.writes.resize(w.outcome.rows.size());
      w.charts.resize(w.outcome.rows.size());
      for (std::size_t r = 0; r < w.outcome.rows.size(); ++r) {
        const Row& row = w.outcome.rows[r];
        // A row's chart name is claimed after its moved file's, both in row
        // order; the chart is written when the row goes out.
        const auto claim_chart = [&] {
          if (want_plots)
            w.charts[r] = names.claim(PlotPath(o.plots, files[i].relative, per_model, row.model), row.target,
                                      nullptr, kChart);
        };
        if (!want_moved) {
          claim_chart();
          continue;
        }
        std::string relative = MovedName(files[i].relative, per_model, row.model);
        const std::string path = JoinPath(o.out_dir, relative);
        if (!row.ok) {
          // A row that fails keeps its name from later rows: which row gets
          // a name hangs on the input order alone, not on which rows fail.
          (void)names.claim(path, row.target);
          claim_chart();
          continue;
        }
        if (r < w.outcome.written.size() && w.outcome.written[r] != 0) {
          w.refused[r] = std::move(w.outcome.write_status[r]);
          claim_chart();
          continue;
        }
        bool absent = false;
        w.refused[r] = names.claim(path, row.target, &absent);
        claim_chart();
        if (w.refused[r].ok && !w.charts[r].ok)
          w.refused[r] = io::Failed("chart not written: " + w.charts[r].error);
        if (!w.refused[r].ok) continue;
        // On one thread the file is written here and now, with no hand-over.
        if (inline_work) {
          w.refused[r] = WriteWholeFile(out_dir, relative, w.outcome.moved[r], absent);
          inline_reader.recycle(w.outcome.moved[r]);
        } else {
          w.writes[r] = writers.write(out_dir, std::move(relative), std::move(w.outcome.moved[r]), absent);
        }
      }
      waiting.push_back(std::move(w));
      while (written.ok && !waiting.empty() && (waiting.size() >= most_waiting || waiting.front().ready())) {
        emit(waiting.front());
        waiting.pop_front();
      }
    }
    for (; written.ok && !waiting.empty(); waiting.pop_front()) emit(waiting.front());
    join_workers.now();  // before the tables are committed
  };
  for (std::size_t first = 0;;) {
    run_block(discovery.files, first, !more);
    if (!more || !written.ok) break;
#ifdef __GLIBC__
    // The block's workers are gone and its rows freed: the free pages in
    // the workers' heaps go back to the system (at 10^5 targets the peak
    // was 15 % higher without it).
    ::malloc_trim(0);
#endif
    first += discovery.files.size();
    more = PullTargets(source, kStreamBlock, discovery.files);
    progress.clear();
    for (const std::string& w : source.take_warnings()) PrintLine(w);
    if (discovery.files.empty()) break;
    // Compared again as they come: a directory may have changed since.
    if (!TargetsApart(o, discovery.files, static_cast<std::size_t>(threads), names)) return kNothingDone;
  }
  progress.clear();
  if (written.ok && out.json.is_open()) written = out.json.write(JsonTail());
  if (written.ok && out.html.is_open())
    written = page.finish([&](std::string_view piece) { return out.html.write(piece); });
  if (written.ok) written = out.tsv.commit();
  if (written.ok && out.residues.is_open()) written = out.residues.commit();
  if (written.ok && out.json.is_open()) written = out.json.commit();
  if (written.ok && out.jsonl.is_open()) written = out.jsonl.commit();
  if (written.ok && out.html.is_open()) written = out.html.commit();
  if (!written.ok) {
    PrintError(written.error);
    return kNothingDone;
  }
  return any_failed || plot_failed ? kSomeFailed : kAllCompared;
}

}  // namespace quorel::batch
