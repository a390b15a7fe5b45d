#!/usr/bin/env bash
# Checks the C++ sources against the house format (.clang-format) and the
# libraries, front ends and Python binding against .clang-tidy, over the
# compile commands of BUILD_DIR (default build). Fails on any difference
# or finding; changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)
# The viewer's npm packages are not ours.
mapfile -t sources < <(git ls-files '*.cpp' '*.h' | grep -v '^src/report/viewer/')
clang-format --dry-run --Werror "${sources[@]}"
mapfile -t units < <(/usr/bin/python3 - "$build/compile_commands.json" "$PWD" <<'PY'
import json, os, sys
root = sys.argv[2]
seen = set()
for entry in json.load(open(sys.argv[1])):
    f = os.path.relpath(entry["file"], root)
    if (f.startswith("src/") or f.startswith("python/src/")) and f not in seen:
        seen.add(f)
        print(f)
PY
)
printf '%s\n' "${units[@]}" | xargs -P "$jobs" -n 8 clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-ignored-optimization-argument
