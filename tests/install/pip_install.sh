#!/usr/bin/env bash
# pip installs the Python module offline into a fresh venv that sees
# Debian's packages (numpy, setuptools), once from the repository root and
# once from python/; each time the module must import from the venv and a
# comparison give what quorel-batch reports for the pair.
#   bash tests/install/pip_install.sh
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$tmp/venv"
pip=("$tmp/venv/bin/pip" --disable-pip-version-check)

check() {
  (cd "$tmp" && "$tmp/venv/bin/python" - "$repo" "$1" <<'PY'
import sys
from importlib import metadata

import quorel

repo, where = sys.argv[1], sys.argv[2]
assert quorel.__file__.startswith(sys.prefix), quorel.__file__
c = quorel.compare(repo + "/tests/data/example_target.cif", repo + "/examples/reference.pdb")
assert abs(c.rmsd - 0.3535486819144162) < 1e-12, c.rmsd
assert c.aligned == 99 and c.mutation_list == ["A:I50A"], (c.aligned, c.mutation_list)
assert quorel.__version__ == metadata.version("quorel"), (quorel.__version__, metadata.version("quorel"))
print("pip install from " + where + ": ok")
PY
  )
}

for where in . python; do
  (cd "$repo/$where" && "${pip[@]}" install --quiet --no-index --no-build-isolation .)
  check "$where"
  "${pip[@]}" uninstall --quiet --yes quorel
done
