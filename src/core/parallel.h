// Running a few equal parts of one job at once.
#pragma once

#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace quorel {

// Runs part(0) ... part(n - 1), each on a thread of its own, and returns
// when all are done. The calling thread takes part 0 itself instead of
// waiting idle: one thread fewer to start, which is a good share of the
// cost when the parts are short.
template <typename Part>
void RunParts(std::size_t n, const Part& part) {
  if (n == 0) return;
  std::vector<std::thread> threads;
  threads.reserve(n - 1);
  for (std::size_t k = 1; k < n; ++k) threads.emplace_back([&part, k] { part(k); });
  std::exception_ptr failed;
  try {
    part(std::size_t{0});
  } catch (...) {
    failed = std::current_exception();  // the others still need joining
  }
  for (std::thread& t : threads) t.join();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace quorel
