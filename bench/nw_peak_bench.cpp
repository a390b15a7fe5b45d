// One nw call on a protein-like pair of the given length, for measuring
// whole-process time and peak memory from outside (e.g. /usr/bin/time -v):
//   nw_peak_bench 50000
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "align/nw.h"
#include "nw_seqgen.h"

int main(int argc, char** argv) {
  const size_t length = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 5000;
  const auto [a, b] = nw_bench::ProteinLikePair(length);
  std::string alnA;
  std::string alnB;
  const auto start = std::chrono::steady_clock::now();
  nw(a, b, alnA, alnB, false);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  size_t gaps = 0;
  for (size_t c = 0; c < alnA.size(); ++c) gaps += (alnA[c] == '-') + (alnB[c] == '-');
  std::printf("%zu x %zu: %.3f s, %.3g cells/s, %zu columns, %zu gaps\n", a.size(), b.size(), took.count(),
              static_cast<double>(a.size()) * static_cast<double>(b.size()) / took.count(), alnA.size(),
              gaps);
  return 0;
}
