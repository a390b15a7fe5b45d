// The hand-over of targets between the workers that compare them and the
// one thread that writes their rows, in input order and without a lock
// on the common path.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "batch/target.h"

namespace quorel::batch {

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

}  // namespace quorel::batch
