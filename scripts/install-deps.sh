#!/usr/bin/env bash
# Installs the Debian packages that building (and, with "test", testing)
# Quorel needs, when they are missing. Uses sudo when not run as root.
set -euo pipefail
packages=(cmake make g++ zlib1g-dev gemmi-dev tao-pegtl-dev nlohmann-json3-dev)
if [ "${1:-}" = "test" ]; then
  packages+=(libgtest-dev libgmock-dev)
  # The report's browser tests, SVG rendering, and npm for its 3D viewer.
  packages+=(chromium chromium-driver python3-selenium python3-pytest librsvg2-bin fonts-dejavu-core)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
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
