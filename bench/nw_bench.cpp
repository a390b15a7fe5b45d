// Cell rate of nw without printing against the yardstick: the plain fill
// with one int row and one traceback byte per cell, traced back the same way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "align/nw.h"
#include "nw_seqgen.h"
#include "plain_fill.h"

namespace {

using Texts = nw_bench::AlignedTexts;

Texts Yardstick(const std::string& a, const std::string& b) { return nw_bench::PlainFill(a, b); }

Texts Fast(const std::string& a, const std::string& b) {
  Texts out;
  nw(a, b, out.a, out.b, false);
  return out;
}

template <Texts (*Align)(const std::string&, const std::string&)>
void BM_Align(benchmark::State& state) {
  const auto [a, b] = nw_bench::ProteinLikePair(static_cast<size_t>(state.range(0)));
  const Texts want = Yardstick(a, b);
  const Texts got = Fast(a, b);
  if (got.a != want.a || got.b != want.b) {
    std::printf("nw and the yardstick disagree at length %zu\n", a.size());
    std::exit(1);
  }
  for (auto _ : state) {
    Texts out = Align(a, b);
    benchmark::DoNotOptimize(out.a.data());
    benchmark::ClobberMemory();
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(a.size()) * static_cast<double>(b.size()),
                         benchmark::Counter::kIsIterationInvariantRate);
}

// Interleaved so that each size is measured side by side.
BENCHMARK_TEMPLATE(BM_Align, Yardstick)
    ->Name("Yardstick")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Align, Fast)
    ->Name("nw")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
