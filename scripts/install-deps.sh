#!/usr/bin/env bash
# Installs the Debian packages that building (and, with "test", testing)
# Quorel needs, when they are missing. Uses sudo when not run as root.
set -euo pipefail
packages=(cmake make g++ zlib1g-dev gemmi-dev tao-pegtl-dev)
# The workflow test runs snakemake locally and through a one-node SLURM cluster.
if [ "${1:-}" = "test" ]; then packages+=(libgtest-dev libgmock-dev snakemake slurm-wlm munge); fi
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
