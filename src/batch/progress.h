// The progress line of a batch on a terminal.
#pragma once

#include <chrono>
#include <cstddef>

namespace quorel::batch {

// The progress line on a terminal: done/total, rate, time left; done and
// the rate alone when total is 0 (not known).
class Progress {
 public:
  Progress(bool enabled, std::size_t total) : enabled_(enabled), total_(total), start_(Clock::now()) {}

  // At most ten times a second, unless forced.
  void update(std::size_t done, bool force = false);
  // Clears the line, so that a message starts at the left margin.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  std::size_t total_;
  Clock::time_point start_, last_{};
  std::size_t width_ = 0;
  bool shown_ = false;
};

}  // namespace quorel::batch
