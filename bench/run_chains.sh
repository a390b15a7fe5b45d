#!/usr/bin/env bash
# Chain-pairing benchmark: quorel-batch on inputs whose chains are paired
# by sequence, timed side by side in one run (hyperfine, whole-process
# medians) against an older quorel-batch that paired chains by name:
#   chain380      one chain each (the one pair is aligned once, as before)
#   whole1500     four chains of equal names
#   synth50k      62 chains of equal names, 50,000 residues
#   unrelated50k  six chains of shuffled residues (no pair reaches the bar)
#   assembly      24 chains of one sequence (bench/make_assembly.py), names
#                 kept, and shuffled (only the fit tells the chains apart)
# and prints a table of the medians and their ratio.
#
# Usage: BASELINE=path/to/old/quorel-batch bash bench/run_chains.sh
# Environment: NEW (a quorel-batch to time instead of building this one),
# BUILD_DIR (default build/bench/build), LADDER_DIR (default
# build/bench/ladder), ASSEMBLY_DIR (default build/bench/assembly), RUNS
# (default 20).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$repo/build/bench/build}"
ladder="${LADDER_DIR:-$repo/build/bench/ladder}"
assembly="${ASSEMBLY_DIR:-$repo/build/bench/assembly}"
runs="${RUNS:-20}"
py=/usr/bin/python3
: "${BASELINE:?set BASELINE to an older quorel-batch}"

if [ -z "${NEW:-}" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j"${JOBS:-6}" --target quorel-batch >/dev/null
fi
[ -f "$ladder/rungs.txt" ] || "$py" "$repo/bench/make_ladder.py" "$ladder" >/dev/null
[ -f "$assembly/assembly_ref.pdb" ] || "$py" "$repo/bench/make_assembly.py" "$assembly" >/dev/null
new="${NEW:-$build/bin/quorel-batch}"
dict="--dictionary=$repo/dat/ResAtom.inp"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

median() { "$py" -c 'import json,sys; print("%.1f" % (1000 * json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"]))' "$1" "$2"; }

printf '| Input | baseline (ms) | this (ms) | this / baseline |\n|---|---|---|---|\n'
while read -r name ref target; do
  hyperfine -N -w 3 -r "$runs" -i --export-json "$work/h.json" \
    "$BASELINE $dict -q $ref $target" "$new $dict -q $ref $target" >/dev/null 2>&1
  a=$(median "$work/h.json" 0)
  b=$(median "$work/h.json" 1)
  printf '| %s | %s | %s | %s |\n' "$name" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", b / a }')"
done <<LIST
chain380 $ladder/chain380_ref.pdb $ladder/chain380_target.pdb
whole1500 $ladder/whole1500_ref.pdb $ladder/whole1500_target.pdb
synth50k $ladder/synth50k_ref.pdb $ladder/synth50k_target.pdb
unrelated50k $ladder/unrelated50k_ref.pdb $ladder/unrelated50k_target.pdb
assembly $assembly/assembly_ref.pdb $assembly/assembly_target.pdb
assembly-shuffled $assembly/assembly_ref.pdb $assembly/assembly_shuffled.pdb
LIST
