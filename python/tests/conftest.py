"""Shared fixtures: the repository's files and the quorel-batch program.

QUOREL_BUILD_DIR names the build tree holding bin/quorel-batch (default:
build/ in the repository); PYTHONPATH must reach the built module.
"""

import json
import os
import subprocess

import pytest

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DATA = os.path.join(REPO, "tests", "data")
EXAMPLES = os.path.join(REPO, "examples")
BUILD = os.environ.get("QUOREL_BUILD_DIR", os.path.join(REPO, "build"))
BATCH = os.path.join(BUILD, "bin", "quorel-batch")


def data(name):
    return os.path.join(DATA, name)


def example(name):
    return os.path.join(EXAMPLES, name)


def run_batch(args, tmp_path):
    """Runs quorel-batch with --json and returns the parsed document."""
    out = os.path.join(str(tmp_path), "batch.json")
    proc = subprocess.run([BATCH, "-q", "--tsv", os.devnull, "--json", out] + list(args),
                          capture_output=True, text=True, check=False)
    assert proc.returncode in (0, 1), proc.stderr
    with open(out, encoding="utf-8") as f:
        return json.load(f)


@pytest.fixture(scope="session")
def batch_program():
    if not os.access(BATCH, os.X_OK):
        pytest.fail("quorel-batch not built at " + BATCH + " (set QUOREL_BUILD_DIR)")
    return BATCH


def write_models(path, source, serials):
    """A multi-model PDB file: the ATOM records of source once per serial,
    each copy shifted along x by its serial."""
    atoms = [l.rstrip("\n") for l in open(source) if l.startswith("ATOM")]
    with open(path, "w") as out:
        for k in serials:
            out.write("MODEL     %4d\n" % k)
            for l in atoms:
                x = float(l[30:38]) + k
                out.write(l[:30] + "%8.3f" % x + l[38:] + "\n")
            out.write("ENDMDL\n")
        out.write("END\n")
