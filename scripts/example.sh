#!/usr/bin/env bash
# Builds Quorel (Release, without tests) and compares the shipped example
# pair: chain B of HIV-1 protease with the point mutation I50A, rotated and
# shifted, against chain A. The moved mutant is written to build-example/aligned.pdb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-example -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-example -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
status=0
build-example/bin/Quorel examples/target.pdb examples/reference.pdb build-example/aligned.pdb "$@" || status=$?
# A complete run ends with status 1.
[ "$status" -eq 1 ]
