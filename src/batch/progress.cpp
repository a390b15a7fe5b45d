/*
 * Redraws one stderr line in place, starting each draw with a carriage return, and remembers the
 * widest line drawn so that later draws and the clearing cover it whole.
 */
#include "batch/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace quorel::batch {

void Progress::update(std::size_t done, bool force) {
  if (!enabled_) return;
  const auto now = Clock::now();
  if (!force && now - last_ < std::chrono::milliseconds(100)) return;
  // A forced draw restarts the 100 ms interval too.
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  char left[32] = "--:--";
  if (rate > 0) {
    // Uses the average rate since construction: 100 of 1000 done in 20 s is 5/s, so the 900 left
    // take 180 s, shown as 3:00.
    const long s = std::lround(static_cast<double>(total_ - done) / rate);
    std::snprintf(left, sizeof left, "%ld:%02ld", s / 60, s % 60);
  }
  char line[160];
  if (total_ == 0)  // not known while the targets are still being read
    std::snprintf(line, sizeof line, "\r%zu targets, %.1f/s", done, rate);
  else
    std::snprintf(line, sizeof line, "\r%zu/%zu targets, %.1f/s, %s left", done, total_, rate, left);
  width_ = std::max(width_, std::string(line).size());
  std::fprintf(stderr, "%-*s", static_cast<int>(width_), line);
  std::fflush(stderr);
  shown_ = true;
}

void Progress::clear() {
  if (!shown_) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
  shown_ = false;
}

}  // namespace quorel::batch
