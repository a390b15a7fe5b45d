// Cell rate of nw without printing against the yardstick: the plain fill
// with one int row and one traceback byte per cell, traced back the same way.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "align/nw.h"
#include "nw_seqgen.h"

namespace {

struct Texts {
  std::string a;
  std::string b;
};

Texts Yardstick(const std::string& a, const std::string& b) {
  const size_t La = a.size();
  const size_t Lb = b.size();
  const size_t cols = La + 1;
  std::vector<int> row(cols);
  std::vector<char> tb(cols * (Lb + 1));
  for (size_t j = 0; j <= La; ++j) {
    row[j] = -2 * static_cast<int>(j);
    tb[j] = '-';
  }
  for (size_t i = 1; i <= Lb; ++i) {
    char* marks = &tb[i * cols];
    marks[0] = '|';
    int diag = row[0];
    row[0] = -2 * static_cast<int>(i);
    for (size_t j = 1; j <= La; ++j) {
      const int up = row[j] - 2;
      const int dg = diag + (a[j - 1] == b[i - 1] ? 1 : 0);
      const int left = row[j - 1] - 2;
      diag = row[j];
      if (up >= dg && up >= left) {
        row[j] = up;
        marks[j] = '|';
      } else if (dg > left) {
        row[j] = dg;
        marks[j] = '\\';
      } else {
        row[j] = left;
        marks[j] = '-';
      }
    }
  }
  Texts out;
  size_t i = Lb;
  size_t j = La;
  while (i > 0 || j > 0) {
    const char m = tb[i * cols + j];
    out.a += m == '|' ? '-' : a[j - 1];
    out.b += m == '-' ? '-' : b[i - 1];
    if (m != '-') --i;
    if (m != '|') --j;
  }
  std::reverse(out.a.begin(), out.a.end());
  std::reverse(out.b.begin(), out.b.end());
  return out;
}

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
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(a.size()) * static_cast<double>(b.size()),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

// Interleaved so that each size is measured side by side.
BENCHMARK_TEMPLATE(BM_Align, Yardstick)->Name("Yardstick")->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Align, Fast)->Name("nw")->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
