// Cost of RotateCoor over the number of fitted points: two passes over
// the sets and one 3x3 eigen-problem, so the time per point stays flat.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "fit/superpose.h"

namespace {

// A target cloud and a turned, shifted, noisy copy of it as reference.
void MakeSets(std::size_t n, CoordSet& tar, CoordSet& ref) {
  std::mt19937 gen(12345);
  std::normal_distribution<float> spread(0.0f, 15.0f);
  std::normal_distribution<float> noise(0.0f, 0.5f);
  const float c = std::cos(0.6f);
  const float s = std::sin(0.6f);
  tar.clear();
  ref.clear();
  tar.reserve(n);
  ref.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const float x = spread(gen) + 40.0f;
    const float y = spread(gen) - 10.0f;
    const float z = spread(gen);
    tar.push_back({x, y, z});
    ref.push_back(
        {c * x - s * y + 3.0f + noise(gen), s * x + c * y - 7.0f + noise(gen), z + 1.5f + noise(gen)});
  }
}

void BM_RotateCoor(benchmark::State& state) {
  CoordSet tar;
  CoordSet ref;
  MakeSets(static_cast<std::size_t>(state.range(0)), tar, ref);
  std::vector<std::vector<float>> R;
  std::vector<float> t;
  for (auto _ : state) {
    RotateCoor(tar, ref, R, t);
    benchmark::DoNotOptimize(R.data());
    benchmark::DoNotOptimize(t.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_RotateCoor)->Arg(1000)->Arg(100000)->Arg(200000)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
