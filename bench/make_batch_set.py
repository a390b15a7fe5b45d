#!/usr/bin/env python3
"""Builds the target set of the batch benchmark from the structures in
tests/data: point-mutant models of three single-chain references, each
turned and shifted by its own motion and with Gaussian noise on every
coordinate.

Usage: python3 bench/make_batch_set.py [OUTDIR] [COUNT]
       (defaults: build/bench/batch, 2000 models in all)

OUTDIR/ref/<name>.pdb      the references: 1hpv chain A, 1ubi, 3o21 chain A
OUTDIR/set/<name>/NNNN.pdb the models, COUNT split evenly over the three
OUTDIR/sets.txt            one line per set: name, residues of the reference, models

A model has one point mutation (a residue at least 10 from either end takes
another amino acid's name; side-chain atoms past CB are dropped, CB too for
glycine), a random rotation and shift, and noise of 0.2 A (standard
deviation per coordinate). Only the Python standard library is used; the
output is the same on every run (fixed random seed).
"""

import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")
AMINO = ("ALA ARG ASN ASP CYS GLN GLU GLY HIS ILE LEU LYS MET PHE PRO SER THR TRP TYR VAL").split()
SOURCES = (("hpv_a", "1hpv.pdb", "A"), ("ubi", "pdb1ubi.pdb", "A"), ("o21_a", "pdb3o21.pdb", "A"))


def chain_atoms(path, chain):
    """ATOM lines of one chain (first alternate location), as residues."""
    residues = []
    key = None
    with open(path) as f:
        for line in f:
            if not line.startswith("ATOM") or line[21] != chain or line[16] not in " A":
                continue
            line = line.rstrip("\n").ljust(80)
            # Columns 67-80 anew: blanks and the element (1hpv.pdb keeps the
            # source file's segment and line numbers there instead).
            element = line[76:78].strip()
            if not element.isalpha():
                element = line[12:16].strip()[0]
            line = line[:66] + " " * 10 + element.rjust(2) + "  "
            if line[22:27] != key:
                residues.append([])
                key = line[22:27]
            residues[-1].append(line)
    return residues


def rotation(rng):
    """A uniformly drawn rotation matrix (from a random unit quaternion)."""
    while True:
        q = [rng.uniform(-1, 1) for _ in range(4)]
        n = math.sqrt(sum(x * x for x in q))
        if 1e-3 < n <= 1:
            break
    w, x, y, z = (v / n for v in q)
    return ((1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)),
            (2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)),
            (2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)))


def model(residues, rng):
    site = rng.randrange(10, len(residues) - 10)
    old = residues[site][0][17:20]
    new = rng.choice([a for a in AMINO if a != old])
    keep = ("N", "CA", "C", "O") if new == "GLY" else ("N", "CA", "C", "O", "CB")
    R = rotation(rng)
    t = [rng.uniform(-50, 50) for _ in range(3)]
    out = []
    serial = 0
    for i, res in enumerate(residues):
        for line in res:
            if i == site:
                if line[12:16].strip() not in keep:
                    continue
                line = line[:17] + new + line[20:]
            x = [float(line[30:38]), float(line[38:46]), float(line[46:54])]
            y = [sum(R[r][c] * x[c] for c in range(3)) + t[r] + rng.gauss(0, 0.2) for r in range(3)]
            serial += 1
            out.append("%s%5d%s%8.3f%8.3f%8.3f%s" % (line[:6], serial, line[11:30], y[0], y[1], y[2], line[54:]))
    out.append("TER")
    out.append("END")
    return "\n".join(l.rstrip() for l in out) + "\n"


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bench", "batch")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    rng = random.Random(20240521)
    os.makedirs(os.path.join(outdir, "ref"), exist_ok=True)
    sets = []
    for k, (name, source, chain) in enumerate(SOURCES):
        residues = chain_atoms(os.path.join(DATA, source), chain)
        ref = os.path.join(outdir, "ref", name + ".pdb")
        with open(ref, "w") as f:
            f.write("".join(l.rstrip() + "\n" for res in residues for l in res) + "TER\nEND\n")
        n = count // len(SOURCES) + (1 if k < count % len(SOURCES) else 0)
        setdir = os.path.join(outdir, "set", name)
        os.makedirs(setdir, exist_ok=True)
        for i in range(n):
            with open(os.path.join(setdir, "%04d.pdb" % i), "w") as f:
                f.write(model(residues, rng))
        sets.append((name, len(residues), n))
    with open(os.path.join(outdir, "sets.txt"), "w") as f:
        for name, residues, n in sets:
            f.write("%s %d %d\n" % (name, residues, n))


if __name__ == "__main__":
    main()
