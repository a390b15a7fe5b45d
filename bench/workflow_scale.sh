#!/usr/bin/env bash
# The workflow at scale: 10^4, 10^5 and 10^6 targets (SIZES) through the
# local workflow, each step's time and peak memory, and the disk its outputs
# take. Not part of the test suite.
#   bash bench/workflow_scale.sh          the overhead against one quorel-batch run
#   bash bench/workflow_scale.sh scale    the scale run
#
# Overhead: COUNT generated point mutants (default 20000) through the
# workflow (JOBS cores, THREADS per shard job, SHARD targets per shard)
# against one quorel-batch -j JOBS over the same directory, side by side
# RUNS times in alternation; prints the wall times (medians) and their
# ratio, and checks that the merged tables and JSON are the single run's
# bytes.
#
# Scale: DISTINCT (300) mutants of the first RESIDUES (30) residues of the
# example reference, every further target a hard link to one of them, so
# that a million targets take the disk of a few hundred. Up to FULL_UPTO
# (100000) targets every output is merged (summary, residues, JSON, JSON
# Lines) and the moved files are written; above it the summary and the
# JSON Lines (the JSON when --report-from cannot read JSON Lines) only.
# Every size draws the report, unless REPORT=0; LARGE_OUTPUTS sets the
# outputs above FULL_UPTO. Peaks from /usr/bin/time: quorel-batch's
# (shards, report), the listing's, the merge's (each merged output merged
# again from the shards after the run, into a file removed at once: the
# benchmark directive samples too seldom for a short step), Snakemake's own
# from its dry run (which lists the targets and builds the jobs) and the
# largest process of the whole run. The generated inputs and outputs are
# removed at the end (KEEP=1 keeps them); only the table is printed.
#
# COUNT, JOBS (8), THREADS (2), SHARD (1000; 2500 for scale), RUNS (3),
# SIZES, DISTINCT, RESIDUES, FULL_UPTO, BUILD_DIR (build) and WORK_DIR
# (BUILD_DIR/bench/workflow) override the defaults.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-overhead}
jobs=${JOBS:-8}
threads=${THREADS:-2}
build=$(realpath -m "${BUILD_DIR:-$repo/build}")
work=$(realpath -m "${WORK_DIR:-$build/bench/workflow}")

bash "$repo/scripts/install-deps.sh" test
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target quorel-batch >/dev/null
qb=$build/bin/quorel-batch
snakefile=$repo/workflow/Snakefile
now() { date +%s.%N; }

mkdir -p "$work"
cd "$work"

scale() {
  local sizes=${SIZES:-10000 100000 1000000} distinct=${DISTINCT:-300} residues=${RESIDUES:-30}
  local full_upto=${FULL_UPTO:-100000} shard=${SHARD:-2500}
  # The first residues of the example reference: small rows, so that a
  # million of them fit the disk of an ordinary machine.
  awk -v n="$residues" '/^ATOM/ && substr($0, 23, 4) + 0 <= n' "$repo/examples/reference.pdb" >reference.pdb
  echo END >>reference.pdb
  # quorel-batch timed: one line per run, its kind, seconds and peak KB.
  cat >timed-batch <<EOF
#!/usr/bin/env bash
case "\$1" in --version|--help) exec "$qb" "\$@" ;; esac
kind=shard
for a in "\$@"; do [ "\$a" = --report-from ] && kind=report; done
exec /usr/bin/time -a -o "$work/timed.log" -f "\$kind %e %M" "$qb" "\$@"
EOF
  chmod +x timed-batch
  # Whether --report-from reads JSON Lines: the large runs then keep no JSON.
  printf 'reference.pdb\n' >probe.list
  "$qb" -q --jsonl probe.jsonl --tsv /dev/null reference.pdb - <probe.list || true
  local large_outputs=json want_report=${REPORT:-1}
  if "$qb" --report-from probe.jsonl --html probe.html 2>/dev/null; then large_outputs=jsonl; fi
  large_outputs=${LARGE_OUTPUTS:-$large_outputs}
  rm -f probe.*

  echo "| targets | outputs | listing: s, MB | Snakemake dry run: s, MB | shards: count, s each (mean), MB (max) | merge: s, MB | report: s, MB | whole run: s, MB (largest process) | disk of the outputs |"
  echo "|---|---|---|---|---|---|---|---|---|"
  local n
  for n in $sizes; do
    rm -rf targets out .snakemake timed.log
    /usr/bin/python3 "$repo/workflow/tests/make_mutants.py" targets "$n" --plain --distinct "$distinct" \
      --reference reference.pdb
    local outputs=$large_outputs moved=false
    if [ "$n" -le "$full_upto" ]; then outputs="residues json jsonl" moved=true; fi
    local config=(reference=reference.pdb targets=targets "shard_size=$shard" "threads=$threads" outdir=out
      "quorel_batch=$work/timed-batch" options=-q "outputs=$outputs" moved=$moved "report=$want_report")
    # The listing alone, as the Snakefile makes it.
    local listing
    listing=$(/usr/bin/time -f "%e %M" /usr/bin/python3 -c '
import sys
sys.path.insert(0, sys.argv[1])
import targets
paths, names, _ = targets.list_targets("targets")
lines = [targets.list_line(p) for p in paths]
claims = targets.moved_claims(paths, names)
' "$repo/workflow/scripts" 2>&1 >/dev/null | tail -1)
    local dry
    dry=$(/usr/bin/time -f "%e %M" snakemake -n -q -s "$snakefile" --cores "$jobs" --config "${config[@]}" \
      2>&1 >/dev/null | tail -1)
    local t0 t1 whole
    t0=$(now)
    whole=$(/usr/bin/time -f "%e %M" snakemake -q -s "$snakefile" --cores "$jobs" --config "${config[@]}" \
      2>&1 >snakemake.log | tail -1)
    t1=$(now)
    [ -s out/summary.tsv ] && { [ "$want_report" = 0 ] || [ -s out/report.html ]; } ||
      { tail -20 snakemake.log >&2; exit 1; }
    local shards report merge disk
    shards=$(awk '$1 == "shard" { n++; s += $2; if ($3 > m) m = $3 } END { printf "%d, %.1f, %.1f", n, s / n, m / 1024 }' timed.log)
    report=$(awk '$1 == "report" { printf "%.1f, %.1f", $2, $3 / 1024 }' timed.log)
    report=${report:--}
    local kind file ids
    : >merge.log
    for kind in summary residues json jsonl; do
      case $kind in summary) file=summary.tsv ;; residues) file=residues.tsv ;; json) file=results.json ;;
        jsonl) file=results.jsonl ;; esac
      [ -f "out/$file" ] || continue
      ids=$([ "$kind" = summary ] || [ "$kind" = residues ] && echo tsv || echo "$kind")
      local suffix=.$file
      case $kind in summary) suffix=.summary.tsv ;; residues) suffix=.residues.tsv ;; json) suffix=.json ;;
        jsonl) suffix=.jsonl ;; esac
      /usr/bin/time -a -o merge.log -f "%e %M" /usr/bin/python3 "$repo/workflow/scripts/merge.py" "$ids" \
        "out/again.$file" --ids out/shards/ids out/shards/ "$suffix"
      cmp -s "out/again.$file" "out/$file" || { echo "merging $file again gave other bytes" >&2; exit 1; }
      rm -f "out/again.$file"
    done
    merge=$(awk '{ s += $1; if ($2 > m) m = $2 } END { printf "%.1f, %.1f", s, m / 1024 }' merge.log)
    disk=$(du -sh --apparent-size out | cut -f1)
    [ "$moved" = false ] || disk="$disk ($(du -sh --apparent-size out/moved | cut -f1) moved)"
    printf '| %s | %s%s | %s | %s | %s | %s | %s | %s | %s |\n' "$n" "$outputs" "$([ "$moved" = true ] && echo ", moved")" \
      "$(awk '{ printf "%.1f, %.0f", $1, $2 / 1024 }' <<<"$listing")" \
      "$(awk '{ printf "%.1f, %.0f", $1, $2 / 1024 }' <<<"$dry")" \
      "$shards" "$merge" "$report" "$(awk '{ printf "%.0f, %.0f", $1, $2 / 1024 }' <<<"$whole")" "$disk"
    [ "${KEEP:-0}" = 1 ] || rm -rf out targets .snakemake
  done
}

overhead() {
  local count=${COUNT:-20000} shard=${SHARD:-1000} runs=${RUNS:-3}
  cp "$repo/examples/reference.pdb" .
  if [ ! -f "targets.$count" ]; then
    rm -rf targets targets.*
    /usr/bin/python3 "$repo/workflow/tests/make_mutants.py" targets "$count" --plain
    touch "targets.$count"
  fi
  local single=() workflow=() run
  for run in $(seq "$runs"); do
    rm -rf one out .snakemake
    mkdir one
    local t0 t1 t2 rc=0
    t0=$(now)
    "$qb" -q -j "$jobs" --tsv one/summary.tsv --residues one/residues.tsv --json one/results.json \
      reference.pdb targets || rc=$?
    t1=$(now)
    [ "$rc" -le 1 ] || { echo "quorel-batch ended with $rc" >&2; exit 1; }
    snakemake -q -s "$snakefile" --cores "$jobs" --config reference=reference.pdb targets=targets \
      "shard_size=$shard" "threads=$threads" outdir=out "quorel_batch=$qb" options=-q >snakemake.log 2>&1 ||
      { tail -20 snakemake.log >&2; exit 1; }
    t2=$(now)
    local f
    for f in summary.tsv residues.tsv results.json; do
      cmp -s "one/$f" "out/$f" || { echo "run $run: out/$f differs from the single run" >&2; exit 1; }
    done
    single+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
    workflow+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')")
    echo "run $run: quorel-batch ${single[-1]} s, workflow ${workflow[-1]} s"
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
  local s w shards sizes
  s=$(median "${single[@]}")
  w=$(median "${workflow[@]}")
  shards=$(((count + shard - 1) / shard))
  sizes=$(du -sh one | cut -f1)
  echo
  echo "| targets | shards x threads | quorel-batch -j $jobs (s) | workflow --cores $jobs (s) | workflow / quorel-batch | tables + JSON |"
  echo "|---|---|---|---|---|---|"
  printf '| %s | %s x %s | %.1f | %.1f | %.2fx | %s |\n' "$count" "$shards" "$threads" "$s" "$w" "$(awk -v a="$s" -v b="$w" 'BEGIN { print b / a }')" "$sizes"
}

case $mode in
  overhead) overhead ;;
  scale) scale ;;
  *) echo "usage: workflow_scale.sh [overhead|scale]" >&2; exit 2 ;;
esac
