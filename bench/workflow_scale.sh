#!/usr/bin/env bash
# The cost of sharding: COUNT generated point mutants (default 20000) through
# the local workflow (JOBS cores, THREADS per shard job, SHARD targets per
# shard) against one quorel-batch -j JOBS over the same directory, run side
# by side RUNS times in alternation. Prints the wall times (medians) and
# their ratio, and checks that the merged tables and JSON are the single
# run's bytes. Not part of the test suite.
#   bash bench/workflow_scale.sh
# COUNT, JOBS (8), THREADS (2), SHARD (1000), RUNS (3), BUILD_DIR (build)
# and WORK_DIR (BUILD_DIR/bench/workflow) override the defaults.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
count=${COUNT:-20000}
jobs=${JOBS:-8}
threads=${THREADS:-2}
shard=${SHARD:-1000}
runs=${RUNS:-3}
build=$(realpath -m "${BUILD_DIR:-$repo/build}")
work=$(realpath -m "${WORK_DIR:-$build/bench/workflow}")

bash "$repo/scripts/install-deps.sh" test
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target quorel-batch >/dev/null
qb=$build/bin/quorel-batch

mkdir -p "$work"
cd "$work"
cp "$repo/examples/reference.pdb" .
if [ ! -f "targets.$count" ]; then
  rm -rf targets targets.*
  /usr/bin/python3 "$repo/workflow/tests/make_mutants.py" targets "$count" --plain
  touch "targets.$count"
fi

now() { date +%s.%N; }
single=() workflow=()
for run in $(seq "$runs"); do
  rm -rf one out .snakemake
  mkdir one
  t0=$(now)
  rc=0
  "$qb" -q -j "$jobs" --tsv one/summary.tsv --residues one/residues.tsv --json one/results.json \
    reference.pdb targets || rc=$?
  t1=$(now)
  [ "$rc" -le 1 ] || { echo "quorel-batch ended with $rc" >&2; exit 1; }
  snakemake -q -s "$repo/workflow/Snakefile" --cores "$jobs" --config reference=reference.pdb targets=targets \
    "shard_size=$shard" "threads=$threads" outdir=out "quorel_batch=$qb" options=-q >snakemake.log 2>&1 ||
    { tail -20 snakemake.log >&2; exit 1; }
  t2=$(now)
  for f in summary.tsv residues.tsv results.json; do
    cmp -s "one/$f" "out/$f" || { echo "run $run: out/$f differs from the single run" >&2; exit 1; }
  done
  single+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  workflow+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')")
  echo "run $run: quorel-batch ${single[-1]} s, workflow ${workflow[-1]} s"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
s=$(median "${single[@]}")
w=$(median "${workflow[@]}")
shards=$(( (count + shard - 1) / shard ))
sizes=$(du -sh one | cut -f1)
echo
echo "| targets | shards x threads | quorel-batch -j $jobs (s) | workflow --cores $jobs (s) | workflow / quorel-batch | tables + JSON |"
echo "|---|---|---|---|---|---|"
printf '| %s | %s x %s | %.1f | %.1f | %.2fx | %s |\n' "$count" "$shards" "$threads" "$s" "$w" "$(awk -v a="$s" -v b="$w" 'BEGIN { print b / a }')" "$sizes"
