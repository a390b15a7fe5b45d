#include "batch/batch.h"

#include <sys/stat.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "batch/format.h"
#include "batch/output.h"
#include "core/error.h"
#include "formats/input.h"
#include "formats/moved.h"
#include "formats/names.h"
#include "formats/read.h"
#include "report/assets.h"
#include "report/chart.h"
#include "report/html.h"
#include "report/read_json.h"
#include "report/view.h"
#include "results/moved.h"
#include "results/target.h"

namespace quorel::batch {

namespace {

constexpr const char* kProgram = "quorel-batch";

// A line on standard error, whole: a NUL byte (from a path list) shows
// as \0 rather than ending the line there.
void PrintLine(const std::string& line) {
  std::string text;
  text.reserve(line.size() + 1);
  for (const char c : line) {
    if (c == '\0') text += "\\0";
    else text += c;
  }
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void PrintError(const std::string& message) { PrintLine(std::string(kProgram) + ": " + message); }

int AvailableCores() {
  // Asked once: the affinity does not change during a run.
  static const int cores = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      const int n = CPU_COUNT(&set);
      if (n > 0) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
  }();
  return cores;
}

// The most a gzip input may inflate to: as given, else what keeps every
// worker's refused input together within the machine's memory.
std::uint64_t InflateCap(const BatchOptions& o) {
  if (o.max_inflated > 0) return o.max_inflated;
  return DefaultMaxInflatedBytes(static_cast<unsigned>(o.threads > 0 ? o.threads : AvailableCores()));
}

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

// The progress line on a terminal: done/total, rate, time left.
class Progress {
 public:
  Progress(bool enabled, std::size_t total) : enabled_(enabled), total_(total), start_(Clock::now()) {}

  void update(std::size_t done, bool force = false) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    char left[32] = "--:--";
    if (rate > 0) {
      const auto s = static_cast<long>(static_cast<double>(total_ - done) / rate + 0.5);
      std::snprintf(left, sizeof left, "%ld:%02ld", s / 60, s % 60);
    }
    char line[160];
    std::snprintf(line, sizeof line, "\r%zu/%zu targets, %.1f/s, %s left", done, total_, rate, left);
    width_ = std::max(width_, std::string(line).size());
    std::fprintf(stderr, "%-*s", static_cast<int>(width_), line);
    std::fflush(stderr);
    shown_ = true;
  }
  // Clears the line, so that a message starts at the left margin.
  void clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  std::size_t total_;
  Clock::time_point start_, last_{};
  std::size_t width_ = 0;
  bool shown_ = false;
};

// Rows leave in input order: workers take the next target while it is
// within the window of the next one to be written, and park results until
// the writer reaches them. The hand-over takes no lock unless one side has
// to sleep: with many small targets a shared lock is held by one thread
// while the others queue for it. An outcome goes back to the worker that
// made it once its rows are out, and is freed there: freed on the writer,
// its blocks would go back to the worker's allocator arena under that
// arena's lock, against the worker using it.
class Pool {
 public:
  // spin: a core is free beside the workers, so a side about to sleep
  // first watches for what it waits for a little while.
  Pool(std::size_t total, std::size_t window, bool spin)
      : total_(total), window_(window), spin_(spin), slots_(std::make_unique<Slot[]>(total)) {}

  // Worker side: the next target index, or false when there is none.
  bool take(std::size_t& index) {
    const std::size_t i = next_.fetch_add(1);
    if (i >= total_ || stop_.load()) return false;
    if (i >= written_.load() + window_ &&
        !(spin_ && SpinUntil([&] { return i < written_.load() + window_; }))) {
      std::unique_lock<std::mutex> lock(mu_);
      sleepers_.fetch_add(1);
      space_.wait(lock, [&] { return stop_.load() || i < written_.load() + window_; });
      sleepers_.fetch_sub(1);
      if (stop_.load()) return false;
    }
    index = i;
    return true;
  }
  // Only the target the writer waits for wakes it: a wake-up costs as much
  // as a small target.
  void put(std::size_t index, TargetOutcome outcome) {
    Slot& slot = slots_[index];
    slot.outcome = std::make_unique<TargetOutcome>(std::move(outcome));
    slot.ready.store(true);
    if (awaited_.load() == index) {
      std::lock_guard<std::mutex> lock(mu_);
      ready_.notify_one();
    }
  }
  // Worker side: a worker cannot go on (out of memory outside a target's
  // own reading and comparing, which its row reports). The run stops: the
  // writer rethrows failure at the first row that is not there.
  void fail(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!failure_) failure_ = failure;
    broken_.store(true);
    stop_.store(true);
    space_.notify_all();
    ready_.notify_all();
  }
  // Worker side: frees the outcomes of made (indices it put, in order)
  // whose rows are out.
  void recycle(std::deque<std::size_t>& made) {
    const std::size_t out = written_.load();
    for (; !made.empty() && made.front() < out; made.pop_front()) slots_[made.front()].outcome.reset();
  }
  // Writer side: the outcome of index, waiting for it.
  TargetOutcome get(std::size_t index) {
    Slot& slot = slots_[index];
    if (!slot.ready.load() && !(spin_ && SpinUntil([&] { return slot.ready.load(); }))) {
      // Either the worker sees the index awaited, or this side sees it ready.
      awaited_.store(index);
      std::unique_lock<std::mutex> lock(mu_);
      ready_.wait(lock, [&] { return slot.ready.load() || broken_.load(); });
      awaited_.store(kNone);
      if (!slot.ready.load()) std::rethrow_exception(failure_);
    }
    return std::move(*slot.outcome);
  }
  // Writer side: the rows of index are out; its place in the window is
  // free, and spent (its outcome) goes back for its worker to free.
  void written(std::size_t index, TargetOutcome spent) {
    if (slots_[index].outcome) *slots_[index].outcome = std::move(spent);
    written_.store(index + 1);
    if (sleepers_.load() > 0) {
      std::lock_guard<std::mutex> lock(mu_);
      space_.notify_all();
    }
  }
  void stop() {
    stop_.store(true);
    std::lock_guard<std::mutex> lock(mu_);
    space_.notify_all();
  }

 private:
  struct Slot {
    std::unique_ptr<TargetOutcome> outcome;
    std::atomic<bool> ready{false};
  };
  static constexpr std::size_t kNone = ~std::size_t{0};
  // Watches ready() for up to 50 microseconds. A thread put to sleep here
  // takes tens of microseconds to run again once woken, about the time in
  // which the next small target comes, and its wake-up costs the waker a
  // system call.
  template <typename Ready>
  static bool SpinUntil(const Ready& ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (unsigned k = 1;; ++k) {
      if (ready()) return true;
      if (k % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }

  const std::size_t total_, window_;
  const bool spin_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::size_t> next_{0}, written_{0};
  std::atomic<std::size_t> awaited_{kNone};  // the index the writer waits for
  std::atomic<int> sleepers_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> broken_{false};  // a worker failed: see fail()
  std::mutex mu_;
  std::condition_variable space_, ready_;
  std::exception_ptr failure_;  // under mu_
};

// Stops the pool and joins its workers however the writer's loop ends.
class JoinWorkers {
 public:
  JoinWorkers(Pool& pool, std::vector<std::thread>& workers) : pool_(pool), workers_(workers) {}
  ~JoinWorkers() { now(); }
  void now() {
    pool_.stop();
    for (std::thread& w : workers_)
      if (w.joinable()) w.join();
  }
  JoinWorkers(const JoinWorkers&) = delete;
  JoinWorkers& operator=(const JoinWorkers&) = delete;

 private:
  Pool& pool_;
  std::vector<std::thread>& workers_;
};

// Writes moved files on threads of their own, so that the loop that keeps
// rows in input order only claims their names; with no threads, each file
// is written at once by the caller.
class FileWriters {
 public:
  // As many threads as the system gives, up to threads; with none, each
  // file is written by the caller.
  explicit FileWriters(int threads) {
    try {
      for (int k = 0; k < threads; ++k) threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
    }
  }
  // Finishes every queued file.
  ~FileWriters() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    more_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  // The result is empty once the file is written, else why not.
  std::future<std::string> write(const std::string& dir, std::string relative, std::string data, bool likely_new) {
    std::packaged_task<std::string()> task(
        [&dir, relative = std::move(relative), data = std::move(data), likely_new] {
          return WriteWholeFile(dir, relative, data, likely_new);
        });
    std::future<std::string> result = task.get_future();
    if (threads_.empty()) {
      task();
      return result;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      queue_.push_back(std::move(task));
    }
    more_.notify_one();
    return result;
  }

 private:
  void run() {
    for (;;) {
      std::packaged_task<std::string()> task;
      {
        std::unique_lock<std::mutex> lock(mu_);
        more_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }
  std::mutex mu_;
  std::condition_variable more_;
  std::deque<std::packaged_task<std::string()>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// A target whose rows wait for their moved files: per row, why its file
// was refused, or the write under way.
struct Waiting {
  std::size_t index = 0;
  TargetOutcome outcome;
  std::vector<std::string> refused;
  std::vector<std::string> charts;  // per row, why its chart's name was refused
  std::vector<std::future<std::string>> writes;
  bool ready() const {
    for (const auto& w : writes)
      if (w.valid() && w.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    return true;
  }
};

struct Outputs {
  OutputStream tsv, residues, json, html;
  bool first_json = true;
};

report::ReportHead MakeReportHead(const BatchOptions& o) {
  report::ReportHead h;
  h.reference = o.reference;
  h.fit = results::FitName(o.fit);
  h.models = results::ModelsName(o.models == ModelChoice::kAll);
  h.window = o.window;
  h.exclude_mutated = o.exclude_mutated;
  h.threshold = o.threshold;
  return h;
}

constexpr const char* kChart = "the chart";

// The path of a row's chart under --plots.
std::string PlotPath(const std::string& dir, const std::string& relative, bool per_model, std::int32_t model) {
  return JoinPath(dir, PlotName(relative, per_model, model));
}

// Writes a row's chart under dir once its name is claimed (refused: why
// the claim failed); empty on success, else why not.
std::string WritePlot(const std::string& dir, const std::string& relative, bool per_model, const std::string& refused,
                      const Row& row, double threshold) {
  const std::string why =
      refused.empty()
          ? WriteWholeFile(dir, PlotName(relative, per_model, row.model), report::TargetChartSvg(row, threshold))
          : refused;
  return why.empty() ? why : "chart not written: " + why;
}

// The usage error of two outputs that are one file, or of a table that is
// an input; false after the message.
bool FilesApart(const BatchOptions& o, const std::vector<TargetFile>& targets, const std::string& dictionary,
                std::size_t threads, OutputNames& names) {
  const std::string error = RegisterFiles(o, targets, dictionary, threads, names);
  if (error.empty()) return true;
  PrintError(error);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
  return false;
}

// The --plots directory, made when missing; false after the message.
bool PreparePlots(const BatchOptions& o) {
  if (o.plots.empty()) return true;
  const std::string error = PrepareOutputDirectory(o.plots);
  if (error.empty()) return true;
  PrintError(error);
  return false;
}

// --report-from: the page and charts of an earlier run's JSON.
int RunReportFrom(const BatchOptions& o) {
  OutputNames names;
  if (!FilesApart(o, {}, "", 1, names)) return kNothingDone;
  OutputStream html;
  std::string error;
  if (!o.html.empty() && !html.open(o.html, error)) {
    PrintError(error);
    return kNothingDone;
  }
  if (!PreparePlots(o)) return kNothingDone;
  report::ReportHead defaults;
  defaults.threshold = o.threshold;
  std::unique_ptr<report::HtmlReport> page;
  bool per_model = false;
  bool plot_failed = false;
  const report::ReadJsonResult read = report::ReadBatchJson(
      o.report_from, defaults,
      [&](const report::ReportHead& head) {
        page = std::make_unique<report::HtmlReport>(head);
        per_model = head.models == "all";
      },
      [&](const Row& row) {
        if (html.is_open()) page->add(row);
        if (!o.plots.empty()) {
          const std::string base = std::filesystem::path(row.target).filename().string();
          const std::string why =
              WritePlot(o.plots, base, per_model,
                        names.claim(PlotPath(o.plots, base, per_model, row.model), row.target, nullptr, kChart), row,
                        o.threshold);
          if (!why.empty()) {
            PrintError(Prefixed(row.target, why));
            plot_failed = true;
          }
        }
      });
  if (!read.ok) {
    PrintError(read.error);
    return kNothingDone;
  }
  if (html.is_open() && (!html.write(page->finish(), error) || !html.commit(error))) {
    PrintError(error);
    return kNothingDone;
  }
  return plot_failed ? kSomeFailed : kAllCompared;
}

}  // namespace

CompareOptions MakeCompareOptions(const BatchOptions& o) {
  CompareOptions c;
  c.fit = o.fit;
  c.exclude_mutated = o.exclude_mutated;
  c.window = o.window;
  c.chains = o.chains;
  return c;
}

results::RunOptions MakeRunOptions(const BatchOptions& o) {
  results::RunOptions r;
  r.compare = MakeCompareOptions(o);
  r.all_models = o.models == ModelChoice::kAll;
  r.ref_model = o.ref_model;
  r.aliases = o.aliases;
  return r;
}

BuildOptions MakeBuildOptions(const BatchOptions& o, Side side) {
  BuildOptions b;
  b.aliases = o.aliases;
  b.side = side;
  // The workers share the cores: a large target is read on its share.
  const int cores = AvailableCores();
  b.threads = static_cast<std::size_t>(std::max(1, cores / std::max(1, o.threads > 0 ? o.threads : cores)));
  return b;
}

bool WantViews(const BatchOptions& o) { return !o.html.empty() && !report::ViewerScript().empty(); }

std::string PlotName(const std::string& relative, bool per_model, std::int32_t model) {
  return WithoutStructureExtension(MovedName(relative, per_model, model)) + ".svg";
}

TargetOutcome CompareTarget(const std::string& name, const Structure& target, const Diagnostics& read_diagnostics,
                            const Structure& reference, const BatchOptions& options, bool want_moved,
                            std::string_view moved_text, Format format, bool gzip_moved) {
  const bool want_views = WantViews(options);
  TargetOutcome out;
  // A model's moved file and view are made while its comparison is at
  // hand; only its row is kept.
  const auto step = [&](results::ModelResult& m, std::size_t k) {
    std::string file, view;
    if (m.row.ok && want_moved) file = results::MovedFile(moved_text, format, m.comparison->motion, name, gzip_moved, &target);
    if (m.row.ok && want_views) view = report::TargetViewJson(*m.target, reference, *m.comparison);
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
  results::TargetResult result = results::CompareTarget(name, borrowed, DiagnosticLines(read_diagnostics, name),
                                                        reference, MakeRunOptions(options), step);
  out.messages = std::move(result.messages);
  for (results::ModelResult& m : result.models) out.rows.push_back(std::move(m.row));
  out.views.resize(out.rows.size());
  if (want_moved) out.moved.resize(out.rows.size());
  return out;
}

namespace {

// Makes the outcome's table lines (on the worker that compared it).
TargetOutcome Formatted(TargetOutcome outcome, const BatchOptions& options) {
  for (const Row& row : outcome.rows) {
    outcome.summary.push_back(SummaryLine(row));
    if (!options.residues.empty()) outcome.residues.push_back(ResidueLines(row));
  }
  return outcome;
}

}  // namespace

TargetOutcome ProcessTarget(const TargetFile& file, const Structure& reference, const Dictionary& dictionary,
                            const BatchOptions& options, bool want_moved) {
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
    InputText input = LoadInput(file.target, input_options);
    Diagnostics diagnostics;
    Structure target =
        ParseInput(input, file.target, dictionary, MakeBuildOptions(options, Side::kTarget), diagnostics);
    if (!want_moved) {
      input.bytes.clear();
      input.bytes.shrink_to_fit();
    }
    return CompareTarget(file.target, target, diagnostics, reference, options, want_moved, input.bytes,
                         input.format, HasGzExtension(file.relative));
  } catch (const std::bad_alloc&) {
    return failed("not enough memory to read this target");
  } catch (const std::exception& e) {
    return failed(e.what());
  }
}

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
      std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
      return kNothingDone;
    case ParseStatus::kRun: break;
  }
  const BatchOptions& o = cmd.options;
  if (!o.report_from.empty()) return RunReportFrom(o);

  const std::string dictionary_path = o.dictionary.empty() ? DefaultDictionary() : o.dictionary;
  Dictionary dictionary;
  Structure reference;
  std::set<std::string> reference_lines;
  try {
    dictionary = Dictionary::Load(dictionary_path);
    Diagnostics diagnostics;
    const BuildOptions build = MakeBuildOptions(o, Side::kReference);
    const std::string ref_name = o.reference == "-" ? "standard input" : o.reference;
    InputOptions input_options;
    input_options.max_inflated_bytes = InflateCap(o);
    Structure whole = ParseInput(LoadInput(o.reference, input_options), ref_name, dictionary, build, diagnostics);
    for (std::string& line : DiagnosticLines(diagnostics, ref_name)) {
      if (!o.quiet) PrintLine(line);
      reference_lines.insert(std::move(line));
    }
    reference = ReferenceModel(std::move(whole), o.ref_model, ref_name);
  } catch (const std::bad_alloc&) {
    PrintError("not enough memory for the reference");
    return kNothingDone;
  } catch (const std::exception& e) {
    PrintError(e.what());
    return kNothingDone;
  }

  Discovery discovery = DiscoverTargets(o.targets, std::cin, o.null_list);
  for (const std::string& w : discovery.warnings) PrintLine(w);
  if (discovery.files.empty()) {
    PrintError("no target found");
    return kNothingDone;
  }

  const std::size_t total = discovery.files.size();
  const int threads = static_cast<int>(std::min<std::size_t>(o.threads > 0 ? static_cast<std::size_t>(o.threads)
                                                                           : static_cast<std::size_t>(AvailableCores()),
                                                              total));
  // Every input and table, known by its file before anything is written:
  // moved files and charts are claimed against them.
  OutputNames names;
  if (!FilesApart(o, discovery.files, dictionary_path, static_cast<std::size_t>(threads), names)) return kNothingDone;

  Outputs out;
  std::string error;
  if (!out.tsv.open(o.tsv.empty() ? "-" : o.tsv, error) ||
      (!o.residues.empty() && !out.residues.open(o.residues, error)) ||
      (!o.json.empty() && !out.json.open(o.json, error)) || (!o.html.empty() && !out.html.open(o.html, error))) {
    PrintError(error);
    return kNothingDone;
  }
  if (!PreparePlots(o)) return kNothingDone;
  const bool want_views = WantViews(o);
  report::HtmlReport page(MakeReportHead(o), want_views ? report::ViewerScript() : std::string_view());
  if (want_views) page.set_reference_view(report::ReferenceViewJson(reference));
  bool plot_failed = false;
  const bool want_moved = !o.out_dir.empty();
  const bool want_plots = !o.plots.empty();
  const bool per_model = o.models == ModelChoice::kAll;
  if (want_moved) {
    error = PrepareOutputDirectory(o.out_dir);
    if (!error.empty()) {
      PrintError(error);
      return kNothingDone;
    }
  }
  if (!out.tsv.write(SummaryHeader(), error) ||
      (out.residues.is_open() && !out.residues.write(ResidueHeader(), error)) ||
      (out.json.is_open() && !out.json.write(JsonHead(o), error))) {
    PrintError(error);
    return kNothingDone;
  }

  Pool pool(total, static_cast<std::size_t>(threads) * 4, AvailableCores() > threads);
  // One thread: the loop below compares and writes each target itself,
  // with no hand-over between threads.
  bool inline_work = threads == 1;

  // A moved file whose name no other target can want (as moved file or
  // chart) and no input or table has is written by the worker that made
  // it, should the name still be free then: whatever the other rows do,
  // its claim would succeed. Other names are claimed in input order below
  // and written on writer threads.
  std::vector<std::string> direct(total);
  bool any_claimed = want_moved;
  if (want_moved && !per_model && !inline_work) {
    std::vector<std::string> keys(total), chart_keys(want_plots ? total : 0);
    std::map<std::string, int> wanted;
    for (std::size_t i = 0; i < total; ++i) {
      direct[i] = JoinPath(o.out_dir, MovedName(discovery.files[i].relative, false, 1));
      keys[i] = names.name_key(direct[i]);
      ++wanted[keys[i]];
      if (want_plots) ++wanted[chart_keys[i] = names.name_key(PlotPath(o.plots, discovery.files[i].relative, false, 1))];
    }
    // A row whose chart is refused gets no moved file either.
    const auto free = [&](const std::string& key) { return wanted[key] == 1 && !names.is_input_key(key); };
    any_claimed = false;
    for (std::size_t i = 0; i < total; ++i) {
      if (free(keys[i]) && (!want_plots || free(chart_keys[i]))) continue;
      direct[i].clear();
      any_claimed = true;
    }
  }
  std::atomic<bool> names_taken{false};
  const auto write_own = [&](std::size_t i, TargetOutcome& outcome) {
    outcome.written.assign(outcome.rows.size(), 0);
    outcome.write_errors.resize(outcome.rows.size());
    if (direct[i].empty()) return;
    for (std::size_t r = 0; r < outcome.rows.size() && r < outcome.moved.size(); ++r) {
      if (!outcome.rows[r].ok) continue;
      // Nearly always a new name, written without looking it up first,
      // until a run over the files of an earlier one shows otherwise. A
      // file there from an earlier run is replaced; a link, or a hard link
      // to an input, takes the claim below.
      bool exists = names_taken.load(std::memory_order_relaxed);
      if (!exists) {
        outcome.write_errors[r] = WriteNewFile(o.out_dir, discovery.files[i].relative, outcome.moved[r], exists);
        if (exists) names_taken.store(true, std::memory_order_relaxed);
      }
      if (exists) {
        struct stat st {};
        const bool found = ::lstat(direct[i].c_str(), &st) == 0;
        if (found ? S_ISLNK(st.st_mode) || names.is_input_file(st) : errno != ENOENT) continue;
        outcome.write_errors[r] = WriteWholeFile(o.out_dir, discovery.files[i].relative, outcome.moved[r], !found);
      }
      outcome.written[r] = 1;
      std::string().swap(outcome.moved[r]);
    }
  };
  std::vector<std::thread> workers;
  try {
    for (int k = 0; k < threads && !inline_work; ++k)
      workers.emplace_back([&] {
        try {
          std::deque<std::size_t> made;
          for (std::size_t i; pool.take(i);) {
            pool.recycle(made);
            TargetOutcome outcome =
                Formatted(ProcessTarget(discovery.files[i], reference, dictionary, o, want_moved), o);
            if (want_moved) write_own(i, outcome);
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

  Progress progress(!o.quiet && ::isatty(STDERR_FILENO), total);
  bool any_failed = false;
  bool write_failed = false;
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
        const std::string why = w.writes[r].valid() ? w.writes[r].get() : w.refused[r];
        if (!why.empty()) {
          row.ok = false;
          row.error = why;
          outcome.messages.push_back(Prefixed(row.target, why));
        }
      }
      if (want_plots) {
        // A chart that cannot be written fails its row, as a moved file does.
        const std::string why =
            WritePlot(o.plots, discovery.files[i].relative, per_model, w.charts[r], row, o.threshold);
        if (!why.empty()) {
          if (why != row.error) outcome.messages.push_back(Prefixed(row.target, why));
          if (row.ok) {
            row.ok = false;
            row.error = why;
          }
          plot_failed = true;
        }
      }
      any_failed = any_failed || !row.ok;
      if (out.html.is_open()) page.add(row, r < outcome.views.size() ? outcome.views[r] : std::string());
      // Lines made on the worker stand unless the row changed since.
      const bool made = r < outcome.summary.size() && !outcome.summary[r].empty() && row.ok == made_ok[r];
      if (!out.tsv.write(made ? outcome.summary[r] : SummaryLine(row), error) ||
          (out.residues.is_open() &&
           !out.residues.write(made && r < outcome.residues.size() ? outcome.residues[r] : ResidueLines(row), error)) ||
          (out.json.is_open() && !out.json.write(JsonResult(row, out.first_json), error))) {
        write_failed = true;
        break;
      }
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
    progress.update(i + 1, i + 1 == total);
    pool.written(i, std::move(outcome));
  };
  // Up to half the window waits for its files; the rest keeps the workers busy.
  const std::size_t most_waiting = static_cast<std::size_t>(threads) * 2;
  for (std::size_t i = 0; i < total && !write_failed; ++i) {
    Waiting w;
    w.index = i;
    w.outcome = inline_work ? ProcessTarget(discovery.files[i], reference, dictionary, o, want_moved) : pool.get(i);
    w.refused.resize(w.outcome.rows.size());
    w.writes.resize(w.outcome.rows.size());
    w.charts.resize(w.outcome.rows.size());
    for (std::size_t r = 0; r < w.outcome.rows.size(); ++r) {
      const Row& row = w.outcome.rows[r];
      // A row's chart name is claimed after its moved file's, both in row
      // order; the chart is written when the row goes out.
      const auto claim_chart = [&] {
        if (want_plots)
          w.charts[r] = names.claim(PlotPath(o.plots, discovery.files[i].relative, per_model, row.model),
                                    row.target, nullptr, kChart);
      };
      if (!want_moved || !row.ok) {
        claim_chart();
        continue;
      }
      if (r < w.outcome.written.size() && w.outcome.written[r] != 0) {
        w.refused[r] = w.outcome.write_errors[r];
        claim_chart();
        continue;
      }
      std::string relative = MovedName(discovery.files[i].relative, per_model, row.model);
      const std::string path = JoinPath(o.out_dir, relative);
      bool absent = false;
      w.refused[r] = names.claim(path, row.target, &absent);
      claim_chart();
      if (w.refused[r].empty() && !w.charts[r].empty()) w.refused[r] = "chart not written: " + w.charts[r];
      if (!w.refused[r].empty()) continue;
      // On one thread the file is written here and now, with no hand-over.
      if (inline_work) {
        w.refused[r] = WriteWholeFile(o.out_dir, relative, w.outcome.moved[r], absent);
        std::string().swap(w.outcome.moved[r]);
      } else {
        w.writes[r] = writers.write(o.out_dir, std::move(relative), std::move(w.outcome.moved[r]), absent);
      }
    }
    waiting.push_back(std::move(w));
    while (!write_failed && !waiting.empty() && (waiting.size() >= most_waiting || waiting.front().ready())) {
      emit(waiting.front());
      waiting.pop_front();
    }
  }
  for (; !write_failed && !waiting.empty(); waiting.pop_front()) emit(waiting.front());
  join_workers.now();  // before the tables are committed
  progress.clear();
  if (write_failed) {
    PrintError(error);
    return kNothingDone;
  }
  if ((out.json.is_open() && !out.json.write(JsonTail(), error)) ||
      (out.html.is_open() && !out.html.write(page.finish(), error)) || !out.tsv.commit(error) ||
      (out.residues.is_open() && !out.residues.commit(error)) || (out.json.is_open() && !out.json.commit(error)) ||
      (out.html.is_open() && !out.html.commit(error))) {
    PrintError(error);
    return kNothingDone;
  }
  return any_failed || plot_failed ? kSomeFailed : kAllCompared;
}

}  // namespace quorel::batch
