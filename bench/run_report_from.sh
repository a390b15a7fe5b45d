#!/bin/sh
# --report-from on one result of 50k to 1M residues: time and peak memory
# of BEFORE and AFTER (two quorel-batch builds), side by side in one run.
# Usage: bench/run_report_from.sh BEFORE AFTER [WORKDIR] [SIZES]
# Needs hyperfine and GNU time; BEFORE gets TIMEOUT seconds (default 120)
# at each size, and a size it does not finish is reported as such.
set -eu
before=$1 after=$2
work=${3:-build/bench/report_from}
sizes=${4:-"50000 100000 200000 1000000"}
timeout=${TIMEOUT:-120}
here=$(dirname "$0")
mkdir -p "$work"
for n in $sizes; do
  doc="$work/long$n.json"
  [ -f "$doc" ] || /usr/bin/python3 "$here/make_long_result.py" "$doc" "$n"
  for side in before after; do
    eval bin=\$$side
    if out=$(/usr/bin/time -f '%e %M' timeout "$timeout" "$bin" --report-from "$doc" --html /dev/null 2>&1); then
      set -- $(echo "$out" | tail -1)
      echo "$n $side: $1 s, peak RSS $(($2 / 1024)) MB"
    else
      echo "$n $side: did not finish in $timeout s"
    fi
  done
done
# Where both finish in a few seconds, hyperfine times them side by side.
for n in $sizes; do
  [ "$n" -le 200000 ] || continue
  hyperfine -N --warmup 1 --runs 5 \
    -n "before $n" "$before --report-from $work/long$n.json --html /dev/null" \
    -n "after $n" "$after --report-from $work/long$n.json --html /dev/null"
done
