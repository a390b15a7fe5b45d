#!/usr/bin/env python3
"""Builds a 24-chain assembly for the chain-pairing benchmark from
tests/data/1hpv.pdb: twelve copies of the dimer, each placed by its own
rigid motion around a ring, chains A..X, all of one sequence.

Usage: python3 bench/make_assembly.py [OUTDIR]   (default: build/bench/assembly)

OUTDIR/assembly_ref.pdb       the assembly
OUTDIR/assembly_target.pdb    the assembly turned and shifted, one point
                              mutation per chain, chain names as in the reference
OUTDIR/assembly_shuffled.pdb  the same target with its chain names shuffled, so
                              that only the fit tells which chain is which

Only the Python standard library is used; the output is the same on every
run (fixed random seed).
"""

import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from make_ladder import DATA, Motion, centre_of, coords, mutate, mutable, read_atoms, renumber, write_pdb  # noqa: E402

COPIES = 12
NAMES = "ABCDEFGHIJKLMNOPQRSTUVWX"


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bench", "assembly")
    os.makedirs(outdir, exist_ok=True)
    rng = random.Random(20261226)
    dimer = read_atoms(os.path.join(DATA, "1hpv.pdb"))
    centre = centre_of([l for _, rs in dimer for r in rs for l in r])
    ref = []
    for k in range(COPIES):
        turn = 2 * math.pi * k / COPIES
        place = Motion((0.4 * k, 0.25 * k, turn), centre,
                       [60 * math.cos(turn) - centre[0], 60 * math.sin(turn) - centre[1], 8.0 * k - centre[2]])
        for n, (_, residues) in enumerate(dimer):
            cid = NAMES[2 * k + n]
            ref.append((cid, renumber([[place.apply(l) for l in r] for r in residues], cid)))
    motion = Motion((0.3, -0.2, 0.45), (0.0, 0.0, 0.0), (2.0, -1.0, 3.0))
    target = []
    for cid, residues in ref:
        spots = [j for j in range(10, len(residues) - 10) if mutable(residues[j])]
        at = rng.choice(spots)
        moved = [[motion.apply(l) for l in (mutate(r) if j == at else r)] for j, r in enumerate(residues)]
        target.append((cid, moved))
    names = list(NAMES)
    rng.shuffle(names)
    shuffled = [(names[i], renumber(rs, names[i])) for i, (_, rs) in enumerate(target)]
    write_pdb(os.path.join(outdir, "assembly_ref.pdb"), ref, "assembly reference")
    write_pdb(os.path.join(outdir, "assembly_target.pdb"), target, "assembly target")
    write_pdb(os.path.join(outdir, "assembly_shuffled.pdb"), shuffled, "assembly target, names shuffled")
    with open(os.path.join(outdir, "names.txt"), "w") as f:
        f.write(",".join("%s=%s" % (names[i], cid) for i, (cid, _) in enumerate(target)) + "\n")
    print("%d chains, %d residues in %s" % (len(ref), sum(len(rs) for _, rs in ref), os.path.relpath(outdir)))


if __name__ == "__main__":
    main()
