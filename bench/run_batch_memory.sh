#!/bin/sh
# Peak memory of quorel-batch against the number of targets: BEFORE and
# AFTER (two build trees' bin/quorel-batch, each with its dat/ beside)
# on 10^4 and 10^5 hard links to 300 models of 1UBI
# (bench/make_linked_set.py), with --tsv, --json and --jsonl files, the
# targets given as a directory and as a list on standard input. Above
# 100,000 targets the JSON and JSON Lines go to /dev/null (24 GB each at
# a million); RUNS (1) repeats the whole in turn.
# Usage: bench/run_batch_memory.sh BEFORE AFTER [WORKDIR] [SIZES]
set -eu
before=$1 after=$2
work=${3:-build/bench/memory}
sizes=${4:-"10000 100000"}
here=$(dirname "$0")
mkdir -p "$work/out"
for n in $sizes; do
  [ -f "$work/links-$n.txt" ] || /usr/bin/python3 "$here/make_linked_set.py" "$work" "$n"
done
ref="$work/models/ref/ubi.pdb"
for run in $(seq "${RUNS:-1}"); do
  for n in $sizes; do
    json="$work/out/j.json" jsonl="$work/out/l.jsonl"
    [ "$n" -le 100000 ] || json=/dev/null jsonl=/dev/null
    for side in before after; do
      eval bin=\$$side
      for how in dir list; do
        set -- -q -j 8 --tsv "$work/out/s.tsv" --json "$json" --jsonl "$jsonl" "$ref"
        if [ "$how" = dir ]; then
          /usr/bin/time -f "$n $side $how: %e s, peak RSS %M KB" "$bin" "$@" "$work/links-$n"
        else
          /usr/bin/time -f "$n $side $how: %e s, peak RSS %M KB" "$bin" "$@" - < "$work/links-$n.txt"
        fi
      done
    done
  done
done
rm -rf "$work/out"
