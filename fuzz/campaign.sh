#!/usr/bin/env bash
# Runs fuzz targets side by side from copies of their corpora and prints,
# per target, the executions and whether anything was found.
# Usage: bash fuzz/campaign.sh BUILD_DIR WORK_DIR SECONDS TARGET[:JOBS]...
# BUILD_DIR is a clang build with -DQUOREL_FUZZ=ON; each target runs JOBS
# (default 1) libFuzzer processes for SECONDS on one shared work corpus;
# findings land in WORK_DIR/<target>/finding-*, the logs of each campaign
# in a directory of their own beside the corpus.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$1" work="$2" seconds="$3"
shift 3
mkdir -p "$work"
stamp="logs-$(date +%Y%m%d-%H%M%S)"
for spec in "$@"; do
  name="${spec%%:*}" jobs=1
  [ "$name" = "$spec" ] || jobs="${spec#*:}"
  dir="$work/$name"
  mkdir -p "$dir/corpus" "$dir/$stamp"
  cp -n "$repo/fuzz/corpus/$name/"* "$dir/corpus/" 2>/dev/null || true
  extra=()
  case "$name" in readpdb|readpdb_plain|charmmpdb|run|batch) extra=(-dict="$repo/fuzz/keywords.dict") ;; esac
  (cd "$dir/$stamp" && "$build/bin/fuzz_$name" "$dir/corpus" -jobs="$jobs" -workers="$jobs" \
     -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -artifact_prefix="$dir/finding-" \
     -print_final_stats=1 "${extra[@]}" >main.log 2>&1) &
done
wait
for spec in "$@"; do
  name="${spec%%:*}"
  dir="$work/$name"
  runs=$(cat "$dir/$stamp"/*.log | awk '/stat::number_of_executed_units/ {s += $2} END {print s + 0}')
  found=$(find "$dir" -maxdepth 1 -name 'finding-*' | wc -l)
  echo "$name executions=$runs findings=$found"
done
