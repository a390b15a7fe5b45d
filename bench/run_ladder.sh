#!/usr/bin/env bash
# End-to-end benchmark on the size ladder: builds Quorel (Release) with the
# benchmark targets, builds the ladder of PDB pairs (bench/make_ladder.py),
# then on every rung times, side by side in one run:
#   Quorel      bin/Quorel TARGET REF OUT (whole process)
#   gemmi-py    bench/peer_gemmi.py, the same job with gemmi's Python module
#   yardstick   gemmi's C++ PDB reader on both files + the plain alignment fill
#   I/O floor   cat TARGET REF >/dev/null; cp TARGET OUT (reading both files
#               and writing one, nothing more); on the smallest rung also
#               the start of a static no-op program (bench/noop.cpp)
#   baseline    with BASELINE=path, an older bin/Quorel on the same files
# and prints a table of whole-process medians (hyperfine), the ratios, and
# peak resident memory (/usr/bin/time) against the sum of the input sizes.
#
# Usage: bash bench/run_ladder.sh [RUNGS...]   (default: all rungs)
# Environment: BUILD_DIR (default build/bench/build), LADDER_DIR (default
# build/bench/ladder), RUNS (runs per command on small rungs, default 10),
# BASELINE (an older Quorel executable to time beside this one).
# Installs what it needs from Debian when missing (scripts/install-deps.sh bench:
# the build, python3-gemmi, gemmi-dev, hyperfine, time).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$repo/build/bench/build}"
ladder="${LADDER_DIR:-$repo/build/bench/ladder}"
runs="${RUNS:-10}"
py=/usr/bin/python3   # Debian's python3, the one python3-gemmi installs into

bash "$repo/scripts/install-deps.sh" bench

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUOREL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target Quorel gemmi_read_yardstick stage_times pdbio_bench noop >/dev/null
[ -f "$ladder/rungs.txt" ] || "$py" "$repo/bench/make_ladder.py" "$ladder"

quorel="$build/bin/Quorel"
yard="$build/bin/gemmi_read_yardstick"
peer="$repo/bench/peer_gemmi.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Median whole-process milliseconds of command i (0-based) in a hyperfine JSON file.
median() { "$py" -c 'import json,sys; print("%.1f" % (1000 * json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"]))' "$1" "$2"; }
# Peak resident memory in MB of one run.
peak() { /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true; tail -n 1 "$work/rss" | awk '{printf "%.1f", $1 / 1024}'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

wanted=" $* "
printf '| Rung | Residues (target/ref) | Atoms (ref) | Files (MB) | Quorel (ms) | I/O floor (ms) | Quorel / floor | gemmi-py (ms) | gemmi-py / Quorel | gemmi C++ read + plain fill (ms) | yardstick / Quorel | baseline / Quorel | Quorel peak (MB) | peak / inputs |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
while read -r name rres ratoms tres tatoms; do
  [ "$#" -eq 0 ] || [[ "$wanted" == *" $name "* ]] || continue
  t="$ladder/${name}_target.pdb"
  r="$ladder/${name}_ref.pdb"
  n="$runs"
  [ "$rres" -lt 20000 ] || n=5
  # Quorel ends a complete run with status 1: check it once, then time it.
  status=0
  "$quorel" "$t" "$r" "$work/q.pdb" >/dev/null || status=$?
  if [ "$status" -ne 1 ] || [ ! -s "$work/q.pdb" ]; then
    echo "Quorel failed on $name (status $status)" >&2
    exit 1
  fi
  # Each run writes a new output file, as a sweep over a library does (on
  # ext4, replacing an existing file costs a data flush at the rename or
  # close, about 0.5 ms, for both programs alike).
  floor="sh -c 'cat $t $r >/dev/null; cp $t $work/f.pdb'"
  base="${BASELINE:-true}"
  hyperfine -N -i --warmup 1 --runs "$n" --export-json "$work/$name.json" \
    --prepare "rm -f $work/q.pdb $work/g.pdb $work/f.pdb $work/b.pdb" \
    "$quorel $t $r $work/q.pdb" "$py $peer $t $r $work/g.pdb" "$yard $t $r" "$floor" \
    "$build/bin/noop" "$base $t $r $work/b.pdb" >/dev/null 2>&1
  q=$(median "$work/$name.json" 0)
  g=$(median "$work/$name.json" 1)
  y=$(median "$work/$name.json" 2)
  f=$(median "$work/$name.json" 3)
  start=$(median "$work/$name.json" 4)
  b=$(median "$work/$name.json" 5)
  # The smallest rung's floor includes the start of a process.
  [ "$rres" -ge 1000 ] || f=$(awk -v a="$f" -v b="$start" 'BEGIN { printf "%.1f", a + b }')
  baseline="-"
  [ -z "${BASELINE:-}" ] || baseline=$(awk -v a="$b" -v b="$q" 'BEGIN { printf "%.2fx", a / b }')
  qpeak=$(peak "$quorel" "$t" "$r" "$work/q.pdb")
  bytes=$(( $(stat -c %s "$t") + $(stat -c %s "$r") ))
  printf '| %s | %s/%s | %s | %s | %s | %s | %.2fx | %s | %.1fx | %s | %.2fx | %s | %s | %.2fx |\n' \
    "$name" "$tres" "$rres" "$ratoms" "$(mb "$bytes")" "$q" "$f" \
    "$(awk -v a="$q" -v b="$f" 'BEGIN { print a / b }')" "$g" \
    "$(awk -v a="$g" -v b="$q" 'BEGIN { print a / b }')" "$y" \
    "$(awk -v a="$y" -v b="$q" 'BEGIN { print a / b }')" "$baseline" "$qpeak" \
    "$(awk -v a="$qpeak" -v b="$bytes" 'BEGIN { print a * 1048576 / b }')"
done < "$ladder/rungs.txt"
