#!/usr/bin/env bash
# What the TM-score and GDT cost: quorel-batch with --scores none and with
# each score line, timed side by side in one run (hyperfine, whole-process
# medians and their spread), on
#   the batch sets   bench/make_batch_set.py (2,000 point-mutant models)
#   the ladder       bench/make_ladder.py's pairs up to 50k residues, the
#                    unrelated rungs with --min-identity 0
# and, where it applies, the peer TMalign -I (the same alignment, one
# chain per file: the single-chain rungs). Every line runs at the same -j
# and writes the summary table only; the ratio is to --scores none.
#
# Usage: bash bench/run_tm_gdt.sh [ladder|batch]...   (default: both)
# Environment: BUILD_DIR (default build/bench/build), BATCH (a built
# quorel-batch to time instead of building one), LADDER_DIR (default
# build/bench/ladder), SET_DIR (default build/bench/batch), RUNS (default
# 5), THREADS (quorel-batch -j, default 1), SCORES (the lines, default
# "tm gdt tm,gdt"), JOBS (build jobs, default 6).
set -euo pipefail
source "$(dirname "$0")/score_bench_setup.sh"
read -r -a lines <<<"${SCORES:-tm gdt tm,gdt}"
parts=("$@")
[ "${#parts[@]}" -gt 0 ] || parts=(ladder batch)

# "median (min-max)" seconds and the median of command i in a hyperfine JSON file.
stats() {
  "$py" -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]; print("%.3f %.3f %.3f" % (r["median"], r["min"], r["max"]))' "$1" "$2"
}

# One table row per score line: label, then the commands' arguments.
time_lines() {
  local label="$1" extra="$2" ref="$3" target="$4"
  local cmds=("$batch -q -j $threads $extra --scores none --tsv $work/out.tsv $ref $target")
  for s in "${lines[@]}"; do
    cmds+=("$batch -q -j $threads $extra --scores $s --tsv $work/out.tsv $ref $target")
  done
  hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$work/$label.json" "${cmds[@]}" >/dev/null 2>&1
  read -r base lo hi < <(stats "$work/$label.json" 0)
  printf '%-14s %-6s %8s  %-15s %6s\n' "$label" none "$base" "($lo-$hi)" "1.0x"
  local i=1
  for s in "${lines[@]}"; do
    read -r med lo hi < <(stats "$work/$label.json" "$i")
    printf '%-14s %-6s %8s  %-15s %5.1fx\n' "$label" "$s" "$med" "($lo-$hi)" "$(awk -v a="$med" -v b="$base" 'BEGIN { print a / b }')"
    i=$((i + 1))
  done
}

# TMalign -I on a single-chain pair, beside quorel-batch --scores tm: the
# alignment is the residue order (the rungs have point mutations only).
time_peer() {
  local label="$1" ref="$2" target="$3"
  command -v TMalign >/dev/null 2>&1 || { echo "$label: TMalign not installed"; return; }
  "$py" - "$target" "$ref" >"$work/$label.fasta" <<'EOF'
import sys
codes = dict(zip("ALA ARG ASN ASP CYS GLN GLU GLY HIS ILE LEU LYS MET PHE PRO SER THR TRP TYR VAL".split(),
                 "ARNDCQEGHILKMFPSTWYV"))
for name, path in (("target", sys.argv[1]), ("reference", sys.argv[2])):
    seq, seen = [], set()
    for line in open(path):
        if line.startswith("ATOM") and line[12:16] == " CA " and line[21:27] not in seen:
            seen.add(line[21:27])
            seq.append(codes.get(line[17:20], "X"))
    print(">" + name)
    print("".join(seq))
EOF
  hyperfine -N -i --warmup 1 --runs "$runs" --export-json "$work/$label-peer.json" \
    "$batch -q -j $threads --scores tm --tsv $work/out.tsv $ref $target" \
    "TMalign $target $ref -I $work/$label.fasta" >/dev/null 2>&1
  read -r q lo hi < <(stats "$work/$label-peer.json" 0)
  read -r p plo phi < <(stats "$work/$label-peer.json" 1)
  printf '%-14s %-6s %8s  %-15s   TMalign -I %s (%s-%s), %.1fx quorel-batch\n' "$label" tm "$q" "($lo-$hi)" "$p" "$plo" "$phi" \
    "$(awk -v a="$p" -v b="$q" 'BEGIN { print a / b }')"
}

for part in "${parts[@]}"; do
  case "$part" in
    ladder)
      [ -f "$ladder/rungs.txt" ] || "$py" "$repo/bench/make_ladder.py" "$ladder"
      echo "ladder: seconds, median (min-max) of $runs runs, -j $threads"
      while read -r rung _; do
        extra=""
        case "$rung" in unrelated*) extra="--min-identity 0" ;; esac
        time_lines "$rung" "$extra" "$ladder/${rung}_ref.pdb" "$ladder/${rung}_target.pdb"
        case "$rung" in ubi76 | chain380) time_peer "$rung" "$ladder/${rung}_ref.pdb" "$ladder/${rung}_target.pdb" ;; esac
      done <"$ladder/rungs.txt"
      ;;
    batch)
      [ -f "$setdir/sets.txt" ] || "$py" "$repo/bench/make_batch_set.py" "$setdir"
      echo "batch sets: seconds, median (min-max) of $runs runs, -j $threads"
      while read -r set residues count; do
        time_lines "$set" "" "$setdir/ref/$set.pdb" "$setdir/set/$set"
        echo "               ($count targets of $residues residues)"
      done <"$setdir/sets.txt"
      ;;
    *)
      echo "unknown part: $part (ladder or batch)" >&2
      exit 2
      ;;
  esac
done
