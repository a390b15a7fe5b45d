#!/usr/bin/env bash
# End-to-end benchmark on the size ladder: builds Quorel (Release) with the
# benchmark targets, builds the ladder of PDB pairs (bench/make_ladder.py),
# then on every rung times, side by side in one run:
#   Quorel      bin/Quorel TARGET REF OUT (whole process)
#   gemmi-py    bench/peer_gemmi.py, the same job with gemmi's Python module
#   yardstick   gemmi's C++ PDB reader on both files + the plain alignment fill
# and prints a table of whole-process medians (hyperfine), the ratios, and
# peak resident memory (/usr/bin/time) against the bound
# 3 x (target + reference file sizes) + traceback (2 bits per cell).
#
# Usage: bash bench/run_ladder.sh [RUNGS...]   (default: all rungs)
# Environment: BUILD_DIR (default build/bench/build), LADDER_DIR (default
# build/bench/ladder), RUNS (runs per command on small rungs, default 10).
# Installs python3-gemmi, gemmi-dev and hyperfine from Debian when missing.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$repo/build/bench/build}"
ladder="${LADDER_DIR:-$repo/build/bench/ladder}"
runs="${RUNS:-10}"
py=/usr/bin/python3   # Debian's python3, the one python3-gemmi installs into

missing=()
dpkg -s python3-gemmi >/dev/null 2>&1 || missing+=(python3-gemmi)
dpkg -s gemmi-dev >/dev/null 2>&1 || missing+=(gemmi-dev)
command -v hyperfine >/dev/null 2>&1 || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  $sudo apt-get install -y "${missing[@]}"
fi

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUOREL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target Quorel gemmi_read_yardstick stage_times pdbio_bench >/dev/null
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
printf '| Rung | Residues (target/ref) | Atoms (ref) | Files (MB) | Quorel (ms) | gemmi-py (ms) | gemmi-py / Quorel | gemmi C++ read + plain fill (ms) | yardstick / Quorel | Quorel peak (MB) | Memory bound (MB) |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|\n'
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
  hyperfine -N -i --warmup 1 --runs "$n" --export-json "$work/$name.json" \
    --prepare "rm -f $work/q.pdb $work/g.pdb" \
    "$quorel $t $r $work/q.pdb" "$py $peer $t $r $work/g.pdb" "$yard $t $r" >/dev/null 2>&1
  q=$(median "$work/$name.json" 0)
  g=$(median "$work/$name.json" 1)
  y=$(median "$work/$name.json" 2)
  qpeak=$(peak "$quorel" "$t" "$r" "$work/q.pdb")
  bytes=$(( $(stat -c %s "$t") + $(stat -c %s "$r") ))
  bound=$(awk -v b="$bytes" -v m="$tres" -v n="$rres" 'BEGIN { printf "%.1f", (3 * b + m * n / 4) / 1048576 }')
  printf '| %s | %s/%s | %s | %s | %s | %s | %.1fx | %s | %.2fx | %s | %s |\n' \
    "$name" "$tres" "$rres" "$ratoms" "$(mb "$bytes")" "$q" "$g" \
    "$(awk -v a="$g" -v b="$q" 'BEGIN { print a / b }')" "$y" \
    "$(awk -v a="$y" -v b="$q" 'BEGIN { print a / b }')" "$qpeak" "$bound"
done < "$ladder/rungs.txt"
