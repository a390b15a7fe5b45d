#!/usr/bin/env bash
# The pruned fit's cost: quorel-batch with and without --prune, side by
# side in one run (hyperfine, whole-process medians, the same -j), on the
# ladder's pairs (bench/make_ladder.py; --min-identity 0 everywhere, for
# the unrelated rungs) and on the 2,000-model batch set
# (bench/make_batch_set.py). Prints a table of the medians, their spread
# (min-max), the ratio to the plain comparison, and the pairs the pruned
# fit kept of those aligned (first target of a batch set).
#
# Usage: bash bench/run_prune.sh [RUNGS...]   (default: every ladder rung and the batch set; "batch" for the set)
# Environment: BUILD_DIR (default build/bench/build), LADDER_DIR (default
# build/bench/ladder), SET_DIR (default build/bench/batch), RUNS (default 5),
# THREADS (-j, default 1), CUTOFF (default: --prune's own, 2 A).
set -euo pipefail
source "$(dirname "$0")/score_bench_setup.sh"
prune="--prune${CUTOFF:+=$CUTOFF}"
[ -f "$ladder/rungs.txt" ] || "$py" "$repo/bench/make_ladder.py" "$ladder"

# "kept / aligned" of the first row of a summary table.
kept() {
  awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; ++i) { if ($i == "pruned_pairs") p = i; if ($i == "aligned") a = i } }
              NR == 2 { print $p " / " $a }' "$1"
}

wanted=" $* "
printf '| Pair | Residues | plain (s) | %s (s) | pruned / plain | pairs kept / aligned |\n' "$prune"
printf '|---|---|---|---|---|---|\n'
while read -r name rres _; do
  [ "$name" = total ] && continue
  [ "$#" -eq 0 ] || [[ "$wanted" == *" $name "* ]] || continue
  t="$ladder/${name}_target.pdb"
  r="$ladder/${name}_ref.pdb"
  common="-q -j $threads --min-identity 0"
  hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$work/h.json" \
    "$batch $common --tsv $work/a.tsv $r $t" "$batch $common $prune --tsv $work/b.tsv $r $t" >/dev/null 2>&1
  printf '| %s | %s | %s | %s | %s | %s |\n' "$name" "$rres" "$(median_span "$work/h.json" 0)" \
    "$(median_span "$work/h.json" 1)" "$(median_ratio "$work/h.json" 1)" "$(kept "$work/b.tsv")"
done <"$ladder/rungs.txt"

if [ "$#" -eq 0 ] || [[ "$wanted" == *" batch "* ]]; then
  [ -f "$setdir/sets.txt" ] || "$py" "$repo/bench/make_batch_set.py" "$setdir"
  while read -r set rres count; do
    ref="$setdir/ref/$set.pdb"
    dir="$setdir/set/$set"
    hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$work/h.json" \
      "$batch -q -j $threads --tsv $work/a.tsv $ref $dir" "$batch -q -j $threads $prune --tsv $work/b.tsv $ref $dir" \
      >/dev/null 2>&1
    printf '| batch set %s (%s models) | %s | %s | %s | %s | %s |\n' "$set" "$count" "$rres" \
      "$(median_span "$work/h.json" 0)" "$(median_span "$work/h.json" 1)" "$(median_ratio "$work/h.json" 1)" "$(kept "$work/b.tsv")"
  done <"$setdir/sets.txt"
fi
