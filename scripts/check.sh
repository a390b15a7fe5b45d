#!/usr/bin/env bash
# Builds and tests Quorel: a normal Release build with warnings as errors
# (checked against the house format and clang-tidy by scripts/lint.sh; the
# report's 3D viewer inlined by npm ci, its browser tests run in ctest and
# required here; the Python module included, its pytest suite
# run after the C++ one, and pip installs of it from the root and from
# python/), the cluster workflow (locally and through a
# one-node SLURM cluster), the same suite under the address and
# undefined-behaviour sanitizers, and the engine's, the alignment's and the
# batch's tests under the thread sanitizer. Fails when any build or test
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUOREL_WERROR=ON -DQUOREL_REPORT_3D=ON \
  -DQUOREL_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 -DQUOREL_REQUIRE_BROWSER_TESTS=ON
cmake --build build -j"$jobs"
# The house format and the static checks, over the Release build's commands.
bash scripts/lint.sh build
ctest --test-dir build --output-on-failure -j"$jobs"
# The cluster workflow over the Release quorel-batch: local and SLURM runs.
bash workflow/tests/run.sh build/bin/quorel-batch

# The Python module from the Release build, against Debian's numpy, gemmi
# and Biopython. pytest's status 5 means it collected no test: a failure.
pytest_status=0
QUOREL_BUILD_DIR="$PWD/build" PYTHONPATH="$PWD/build/python" PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests || pytest_status=$?
if [ "$pytest_status" -ne 0 ]; then
  [ "$pytest_status" -eq 5 ] && echo "check.sh: pytest collected no tests in python/tests" >&2
  exit 1
fi
bash tests/install/pip_install.sh

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOREL_WERROR=ON -DQUOREL_SANITIZE=ON \
  -DQUOREL_REQUIRE_BROWSER_TESTS=ON
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOREL_WERROR=ON -DQUOREL_SANITIZE_THREAD=ON
# The batch's tests run its worker pool and compare with the program.
cmake --build build-tsan -j"$jobs" --target core_tests align_tests batch_tests Quorel
TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/core_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/align_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/batch_tests
