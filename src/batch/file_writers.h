// Moved files written on threads of their own.
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/output.h"
#include "io/status.h"

namespace quorel::batch {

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
  // The outcome of writing the file.
  std::future<io::Status> write(const io::BaseDirectory& dir, std::string relative, std::string data,
                                bool likely_new) {
    std::packaged_task<io::Status()> task(
        [&dir, relative = std::move(relative), data = std::move(data), likely_new] {
          return WriteWholeFile(dir, relative, data, likely_new);
        });
    std::future<io::Status> result = task.get_future();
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
      std::packaged_task<io::Status()> task;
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
  std::deque<std::packaged_task<io::Status()>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quorel::batch
