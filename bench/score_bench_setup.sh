# The setting the score benchmarks (run_lddt.sh, run_prune.sh,
# run_tm_gdt.sh) share, sourced by each: the paths and counts from the
# environment, the bench packages, a quorel-batch (BATCH, or one built in
# BUILD_DIR), and a work directory removed on exit.
# Environment: BATCH, BUILD_DIR (default build/bench/build), LADDER_DIR
# (default build/bench/ladder), SET_DIR (default build/bench/batch), RUNS
# (default 5), THREADS (quorel-batch -j, default 1), JOBS (build jobs,
# default 6).
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$repo/build/bench/build}"
ladder="${LADDER_DIR:-$repo/build/bench/ladder}"
setdir="${SET_DIR:-$repo/build/bench/batch}"
runs="${RUNS:-5}"
threads="${THREADS:-1}"
py=/usr/bin/python3

bash "$repo/scripts/install-deps.sh" bench
batch="${BATCH:-}"
if [ -z "$batch" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j"${JOBS:-6}" --target quorel-batch >/dev/null
  batch="$build/bin/quorel-batch"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
