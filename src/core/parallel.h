// Running a few equal parts of one job at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "host/cores.h"

namespace quorel {

// How many parts a job of `items` is cut into: one below `from` items,
// else one per from / 2 of them, up to `most` and to `threads` (0: the
// cores, asked only then: the query is a system call).
inline std::size_t PartsFor(std::size_t items, std::size_t from, std::size_t most, std::size_t threads = 0) {
  if (items < from) return 1;
  const std::size_t cores = threads > 0 ? threads : AvailableCores();
  return std::min({cores, most, items / (from / 2)});
}

// Runs part(0) ... part(n - 1), each on a thread of its own, and returns
// when all are done. The calling thread takes part 0 itself instead of
// waiting idle: one thread fewer to start, which is a good share of the
// cost when the parts are short. Where the system gives no more threads,
// the calling thread takes the parts left over as well. A part that
// throws (out of memory, say) does not end the process: once every part is
// done, the exception of the first part that threw is rethrown.
template <typename Part>
void RunParts(std::size_t n, const Part& part) {
  if (n == 0) return;
  std::vector<std::exception_ptr> failed(n);
  const auto run = [&part, &failed](std::size_t k) {
    try {
      part(k);
    } catch (...) {
      failed[k] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::size_t started = 1;
  try {
    threads.reserve(n - 1);
    for (; started < n; ++started) threads.emplace_back(run, started);
  } catch (const std::exception&) {  // no more threads, or no room to list them
  }
  run(0);
  for (std::size_t k = started; k < n; ++k) run(k);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace quorel
