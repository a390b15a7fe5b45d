# The setting the score benchmarks (run_lddt.sh, run_prune.sh,
# run_tm_gdt.sh) share, sourced by each: the paths and counts from the
# environment, the bench packages, a quorel-batch (BATCH, or one built in
# BUILD_DIR), a work directory removed on exit, and the two figures the
# tables print of a hyperfine JSON file.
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

# "median (min-max)" in seconds of command i of a hyperfine JSON file.
median_span() {
  "$py" -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]; print("%.3f (%.3f-%.3f)" % (r["median"], min(r["times"]), max(r["times"])))' "$1" "$2"
}
# The median of command i over command 0's, of a hyperfine JSON file.
median_ratio() {
  "$py" -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print("%.2f" % (r[int(sys.argv[2])]["median"] / r[0]["median"]))' "$1" "$2"
}
