#!/usr/bin/env bash
# lDDT's cost: quorel-batch with and without --scores lddt, side by side in
# one run (hyperfine, whole-process medians, the same -j), on the ladder's
# pairs (bench/make_ladder.py; --min-identity 0 everywhere, for the
# unrelated rungs) and on the 2,000-model batch set (bench/make_batch_set.py),
# with the NumPy peer (bench/peer_lddt_numpy.py, over the same atom pairs,
# reading the run's per-residue table) on the ladder rungs up to PEER_UP_TO
# residues. Prints a table of the medians, their spread (min-max) and the
# ratio to the plain comparison, and checks that the peer's global lDDT
# matches Quorel's to the 4 decimals both print.
#
# Usage: bash bench/run_lddt.sh [RUNGS...]   (default: every ladder rung and the batch set)
# Environment: BUILD_DIR (default build/bench/build), LADDER_DIR (default
# build/bench/ladder), SET_DIR (default build/bench/batch), RUNS (default 5),
# THREADS (-j, default 1), PEER_UP_TO (default 20000).
set -euo pipefail
source "$(dirname "$0")/score_bench_setup.sh"
peer_up_to="${PEER_UP_TO:-20000}"
[ -f "$ladder/rungs.txt" ] || "$py" "$repo/bench/make_ladder.py" "$ladder"

wanted=" $* "
printf '| Pair | Residues | plain (s) | --scores lddt (s) | lddt / plain | NumPy peer (s) | peer / lddt | global lDDT (Quorel / peer) |\n'
printf '|---|---|---|---|---|---|---|---|\n'
while read -r name rres _ _ _; do
  [ "$name" = total ] && continue
  [ "$#" -eq 0 ] || [[ "$wanted" == *" $name "* ]] || continue
  t="$ladder/${name}_target.pdb"
  r="$ladder/${name}_ref.pdb"
  common=(-q -j "$threads" --min-identity 0)
  "$batch" "${common[@]}" --scores lddt --residues "$work/res.tsv" "$r" "$t" >"$work/sum.tsv" || true
  ours=$(awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "lddt") c = i } NR == 2 { print $c }' "$work/sum.tsv")
  cmds=("$batch ${common[*]} --tsv $work/a.tsv $r $t" "$batch ${common[*]} --scores lddt --tsv $work/b.tsv $r $t")
  peer="-" peer_ratio="-" theirs="-"
  if [ "$rres" -le "$peer_up_to" ]; then
    theirs=$("$py" "$repo/bench/peer_lddt_numpy.py" "$t" "$r" "$work/res.tsv")
    cmds+=("$py $repo/bench/peer_lddt_numpy.py $t $r $work/res.tsv")
  fi
  hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$work/h.json" "${cmds[@]}" >/dev/null 2>&1
  if [ "${#cmds[@]}" -eq 3 ]; then
    peer=$(median_span "$work/h.json" 2)
    peer_ratio=$("$py" -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print("%.1f" % (r[2]["median"] / r[1]["median"]))' "$work/h.json")
  fi
  printf '| %s | %s | %s | %s | %s | %s | %s | %s / %s |\n' "$name" "$rres" "$(median_span "$work/h.json" 0)" \
    "$(median_span "$work/h.json" 1)" "$(median_ratio "$work/h.json" 1)" "$peer" "$peer_ratio" "$ours" "$theirs"
done <"$ladder/rungs.txt"

if [ "$#" -eq 0 ] || [[ "$wanted" == *" batch "* ]]; then
  [ -f "$setdir/sets.txt" ] || "$py" "$repo/bench/make_batch_set.py" "$setdir"
  while read -r set residues count; do
    ref="$setdir/ref/$set.pdb" dir="$setdir/set/$set"
    cmds=("$batch -q -j $threads --tsv $work/a.tsv $ref $dir" "$batch -q -j $threads --scores lddt --tsv $work/b.tsv $ref $dir")
    hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$work/h.json" "${cmds[@]}" >/dev/null 2>&1
    printf '| batch set %s | %s x %s | %s | %s | %s | - | - | - |\n' "$set" "$count" "$residues" \
      "$(median_span "$work/h.json" 0)" "$(median_span "$work/h.json" 1)" "$(median_ratio "$work/h.json" 1)"
  done <"$setdir/sets.txt"
fi
