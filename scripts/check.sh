#!/usr/bin/env bash
# Builds and tests Quorel: a normal Release build with warnings as errors,
# the same suite under the address and undefined-behaviour sanitizers,
# the engine's tests under the thread sanitizer, and the cluster workflow
# (locally and through a one-node SLURM cluster). Fails when any build or
# test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUOREL_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
# The cluster workflow over the Release quorel-batch: local and SLURM runs.
bash workflow/tests/run.sh build/bin/quorel-batch

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOREL_WERROR=ON -DQUOREL_SANITIZE=ON
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOREL_WERROR=ON -DQUOREL_SANITIZE_THREAD=ON
cmake --build build-tsan -j"$jobs" --target core_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/core_tests
