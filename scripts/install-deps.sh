#!/usr/bin/env bash
# Installs the Debian packages that building (and, with "test", testing)
# Quorel needs, when they are missing. Uses sudo when not run as root.
# Arguments: none (the programs), test (everything the test script runs),
# python (the Python module), bench (the benchmark scripts and their peers).
set -euo pipefail
# GoogleTest too: a top-level build builds and runs the C++ tests by default.
packages=(cmake make g++ zlib1g-dev gemmi-dev tao-pegtl-dev nlohmann-json3-dev libgtest-dev)
# The Python module (built and tested by the test script; "python" for a
# build or pip install of the module alone), its test peers gemmi and
# Biopython.
python_packages=(pybind11-dev python3-dev python3-pybind11 python3-numpy python3-setuptools python3-pip python3-venv)
if [ "${1:-}" = "test" ]; then
  packages+=(libgmock-dev "${python_packages[@]}" python3-pytest python3-gemmi python3-biopython python3-pandas)
  # The format and static checks (scripts/lint.sh).
  packages+=(clang-format clang-tidy)
  # The report's browser tests, SVG rendering, and npm for its 3D viewer.
  packages+=(chromium chromium-driver python3-selenium librsvg2-bin fonts-dejavu-core)
  # The workflow test runs snakemake locally and through a one-node SLURM cluster.
  packages+=(snakemake slurm-wlm munge)
  # The TM-score's peer: scores a given alignment (TMalign -I).
  packages+=(tm-align)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
elif [ "${1:-}" = "python" ]; then
  packages+=("${python_packages[@]}")
elif [ "${1:-}" = "bench" ]; then
  packages+=(python3-gemmi hyperfine time tm-align)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
