#!/usr/bin/env bash
# Batch benchmark: one reference against many targets, timed side by side
# in one run (hyperfine, whole-process medians) on the set that
# bench/make_batch_set.py builds (2,000 point-mutant models of three
# chains, turned, shifted and noisy). Every command writes the moved
# targets into a fresh directory and a summary:
#   batch -j N   quorel-batch -j N -q -o DIR --tsv FILE REF SET
#   gemmi-py     bench/peer_batch_gemmi.py REF SET DIR (one Python process)
#   Quorel       one Quorel process per pair
# and prints a table per set and over all sets: the times, the ratios of
# the peers to quorel-batch -j 1, and the speed-up and efficiency of
# -j 2 and -j 8 over -j 1.
#
# Usage: bash bench/run_batch.sh
# Environment: BUILD_DIR (default build/bench/batch-build), SET_DIR
# (default build/bench/batch), RUNS (default 3), JOBS (build jobs, 6).
# Installs what it needs from Debian when missing (scripts/install-deps.sh bench:
# the build, python3-gemmi, hyperfine).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$repo/build/bench/batch-build}"
setdir="${SET_DIR:-$repo/build/bench/batch}"
runs="${RUNS:-3}"
py=/usr/bin/python3   # Debian's python3, the one python3-gemmi installs into

bash "$repo/scripts/install-deps.sh" bench

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target Quorel quorel-batch >/dev/null
[ -f "$setdir/sets.txt" ] || "$py" "$repo/bench/make_batch_set.py" "$setdir"

batch="$build/bin/quorel-batch"
quorel="$build/bin/Quorel"
peer="$repo/bench/peer_batch_gemmi.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Median seconds of command i (0-based) in a hyperfine JSON file.
median() { "$py" -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$1" "$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

# The commands for a list of "reference set" pairs, run one after another.
commands() {
  local j1="" j2="" j8="" g="" q=""
  local name
  while read -r ref set; do
    name="${set##*/}"
    j1+="$batch -j 1 -q -o $work/b1/$name --tsv $work/b1.$name.tsv $ref $set; "
    j2+="$batch -j 2 -q -o $work/b2/$name --tsv $work/b2.$name.tsv $ref $set; "
    j8+="$batch -j 8 -q -o $work/b8/$name --tsv $work/b8.$name.tsv $ref $set; "
    g+="$py $peer $ref $set $work/g/$name > $work/g.$name.tsv; "
    q+="mkdir -p $work/q/$name; for f in $set/*.pdb; do $quorel \$f $ref $work/q/$name/\${f##*/} > /dev/null; done; "
  done
  printf '%s\n' "$j1" "$j2" "$j8" "$g" "$q"
}

# Checks once that each command does its job, then times them.
row() {
  local label="$1" targets="$2" shown="$3"
  mapfile -t cmd < <(commands)
  rm -rf "$work"/b1* "$work"/b2* "$work"/b8* "$work"/g* "$work"/q
  for c in "${cmd[@]}"; do bash -c "$c" || true; done
  # Every target compared and written by each command.
  local ok d
  ok=$(cat "$work"/b1.*.tsv | awk -F'\t' '$3 == "ok"' | wc -l)
  for d in b1 b2 b8 g q; do
    if [ "$(find "$work/$d" -type f | wc -l)" -ne "$targets" ] || [ "$ok" -ne "$targets" ]; then
      echo "$d did not write every moved target of $label" >&2
      exit 1
    fi
  done
  hyperfine -i --warmup 1 --runs "$runs" --export-json "$work/$label.json" \
    --prepare "rm -rf $work/b1 $work/b2 $work/b8 $work/g $work/q" \
    "${cmd[@]}" >/dev/null 2>&1
  local t1 t2 t8 tg tq
  t1=$(median "$work/$label.json" 0)
  t2=$(median "$work/$label.json" 1)
  t8=$(median "$work/$label.json" 2)
  tg=$(median "$work/$label.json" 3)
  tq=$(median "$work/$label.json" 4)
  printf '| %s | %s | %s | %s | %sx | %s | %sx | %s | %sx (%s) | %s | %sx (%s) |\n' "$label" "$shown" "$t1" \
    "$tg" "$(ratio "$tg" "$t1")" "$tq" "$(ratio "$tq" "$t1")" \
    "$t2" "$(ratio "$t1" "$t2")" "$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.2f", a / b / 2 }')" \
    "$t8" "$(ratio "$t1" "$t8")" "$(awk -v a="$t1" -v b="$t8" 'BEGIN { printf "%.2f", a / b / 8 }')"
}

printf '| Set | Targets (residues) | batch -j 1 (s) | gemmi-py (s) | gemmi-py / batch | Quorel per pair (s) | Quorel / batch | batch -j 2 (s) | speed-up (efficiency) | batch -j 8 (s) | speed-up (efficiency) |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|\n'
all=""
total=0
while read -r name residues count; do
  pair="$setdir/ref/$name.pdb $setdir/set/$name"
  all+="$pair"$'\n'
  total=$((total + count))
  row "$name" "$count" "$count ($residues)" <<<"$pair"
done < "$setdir/sets.txt"
row all "$total" "$total" <<<"${all%$'\n'}"
