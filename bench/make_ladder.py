#!/usr/bin/env python3
"""Builds the size ladder of target/reference PDB pairs for the end-to-end
benchmark from the structures in tests/data.

Usage: python3 bench/make_ladder.py [OUTDIR]   (default: build/bench/ladder)

Rungs (target, reference):
  ubi76     ubiquitin turned and shifted, against itself
  chain380  one chain of 3o21 with one point mutation, turned, against the chain
  whole1500 all four chains of 3o21, two point mutations, turned, against them
  synth5k, synth20k, synth50k
            complexes of renumbered copies of real chains, each copy shifted
            to its own place; the target has point mutations and deleted
            loops (so that the alignment has gaps) and is turned and shifted.
            Atom serials past 99999 are written in hybrid-36.

Only the Python standard library is used; the output is the same on every
run (fixed random seed).
"""

import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")
CHAIN_IDS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
BACKBONE_AND_CB = ("N", "CA", "C", "O", "CB")


def hybrid36_serial(n):
    """Atom serial in 5 columns: decimal below 100000, then A0000.., a0000.."""
    if n < 100000:
        return "%5d" % n
    digits_up = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    digits_low = "0123456789abcdefghijklmnopqrstuvwxyz"
    n -= 100000
    block = 26 * 36 ** 4
    digits = digits_up
    if n >= block:
        n -= block
        digits = digits_low
    n += 10 * 36 ** 4
    out = ""
    for _ in range(5):
        out = digits[n % 36] + out
        n //= 36
    return out


def read_atoms(path):
    """ATOM lines of a file, as lists of residues (each a list of lines) per chain."""
    chains = {}
    order = []
    with open(path) as f:
        for line in f:
            if not line.startswith("ATOM"):
                continue
            line = line.rstrip("\n").ljust(80)
            if not line[76:78].strip().isalpha():
                # Older files keep a segment and serial in columns 73-80;
                # give such lines an element column (from the atom name).
                element = next((c for c in line[12:16] if c.isalpha()), "X")
                line = line[:72] + "    " + element.rjust(2) + "  "
            cid = line[21]
            if cid not in chains:
                chains[cid] = []
                order.append(cid)
            residues = chains[cid]
            key = line[22:27]
            if not residues or residues[-1][0] != key:
                residues.append((key, []))
            residues[-1][1].append(line)
    return [(cid, [r[1] for r in chains[cid]]) for cid in order]


def rotation(ax, ay, az):
    ca, sa = math.cos(ax), math.sin(ax)
    cb, sb = math.cos(ay), math.sin(ay)
    cc, sc = math.cos(az), math.sin(az)
    rx = [[1, 0, 0], [0, ca, -sa], [0, sa, ca]]
    ry = [[cb, 0, sb], [0, 1, 0], [-sb, 0, cb]]
    rz = [[cc, -sc, 0], [sc, cc, 0], [0, 0, 1]]

    def mul(p, q):
        return [[sum(p[i][k] * q[k][j] for k in range(3)) for j in range(3)] for i in range(3)]

    return mul(rz, mul(ry, rx))


def coords(line):
    return float(line[30:38]), float(line[38:46]), float(line[46:54])


def with_coords(line, x, y, z):
    return "%s%8.3f%8.3f%8.3f%s" % (line[:30], x, y, z, line[54:])


class Motion:
    """Turn about a centre, then shift; keeps coordinates inside 8.3 columns."""

    def __init__(self, angles, centre, shift):
        self.r = rotation(*angles)
        self.centre = centre
        self.shift = shift

    def apply(self, line):
        p = [c - o for c, o in zip(coords(line), self.centre)]
        q = [sum(self.r[i][k] * p[k] for k in range(3)) + self.centre[i] + self.shift[i] for i in range(3)]
        return with_coords(line, *q)


def centre_of(lines):
    pts = [coords(l) for l in lines]
    return [sum(p[i] for p in pts) / len(pts) for i in range(3)]


def mutate(residue, new_name="ALA"):
    """Point mutation to ALA: keep the backbone and CB, rename the residue."""
    out = []
    for line in residue:
        if line[12:16].strip() in BACKBONE_AND_CB:
            out.append(line[:17] + new_name.ljust(3) + line[20:])
    return out


def mutable(residue):
    name = residue[0][17:20]
    return name not in ("GLY", "ALA", "PRO") and any(l[12:16].strip() == "CB" for l in residue)


def write_pdb(path, chains, title):
    """chains: list of (chain id, residues); residues are lists of ATOM lines."""
    serial = 1
    with open(path, "w") as f:
        f.write("HEADER    %-40s\n" % title)
        for cid, residues in chains:
            last = None
            for residue in residues:
                for line in residue:
                    f.write("ATOM  %s%s\n" % (hybrid36_serial(serial), line[11:].rstrip("\n")))
                    serial += 1
                    last = line
            if last is not None:
                f.write("TER   %s      %s %s%s\n" % (hybrid36_serial(serial), last[17:20], cid, last[22:27]))
                serial += 1
        f.write("END\n")


def renumber(residues, cid):
    out = []
    for k, residue in enumerate(residues):
        out.append([l[:21] + cid + "%4d " % (k + 1) + l[27:] for l in residue])
    return out


def count(chains):
    return sum(len(r) for _, r in chains), sum(len(res) for _, r in chains for res in r)


def real_rungs():
    ubi = read_atoms(os.path.join(DATA, "pdb1ubi.pdb"))
    o21 = read_atoms(os.path.join(DATA, "pdb3o21.pdb"))
    rungs = []

    # ubi76: the file turned and shifted, against itself.
    lines = [l for _, rs in ubi for r in rs for l in r]
    motion = Motion((0.4, -0.7, 1.1), centre_of(lines), (3.0, -2.0, 5.0))
    tar = [(cid, [[motion.apply(l) for l in r] for r in rs]) for cid, rs in ubi]
    rungs.append(("ubi76", tar, ubi))

    # chain380: chain A with one point mutation, turned, against chain A.
    cid, residues = o21[0]
    ref = [(cid, residues)]
    mutant = list(residues)
    pick = [k for k in range(20, len(mutant) - 20) if mutable(mutant[k])][len(mutant) // 6]
    mutant[pick] = mutate(mutant[pick])
    lines = [l for r in residues for l in r]
    motion = Motion((-0.3, 0.5, 0.8), centre_of(lines), (-4.0, 1.0, 2.0))
    tar = [(cid, [[motion.apply(l) for l in r] for r in mutant])]
    rungs.append(("chain380", tar, ref))

    # whole1500: all four chains, two point mutations, turned.
    lines = [l for _, rs in o21 for r in rs for l in r]
    motion = Motion((0.9, 0.2, -0.6), centre_of(lines), (2.0, 2.0, -3.0))
    tar = []
    for n, (cid, rs) in enumerate(o21):
        rs = list(rs)
        if n in (1, 2):
            pick = [k for k in range(20, len(rs) - 20) if mutable(rs[k])][len(rs) // 3]
            rs[pick] = mutate(rs[pick])
        tar.append((cid, [[motion.apply(l) for l in r] for r in rs]))
    rungs.append(("whole1500", tar, o21))
    return rungs


def synthetic(residue_goal, rng, name):
    """A complex of renumbered, shifted copies of real chains, and its target."""
    pool = []
    for f in ("pdb3o21.pdb", "1hpv.pdb", "pdb1ejg.pdb", "pdb1ubi.pdb"):
        pool.extend(rs for _, rs in read_atoms(os.path.join(DATA, f)))
    ref = []
    total = 0
    k = 0
    while total < residue_goal:
        source = pool[k % len(pool)]
        take = source[: residue_goal - total]
        cid = CHAIN_IDS[k % len(CHAIN_IDS)]
        chain = renumber(take, cid)
        # Each copy at its own place on a 6 x 6 x 6 grid of 140 A spacing,
        # centred about the origin so that all coordinates fit 8.3 columns.
        c = centre_of([l for r in chain for l in r])
        g = ((k % 6) - 2.5, ((k // 6) % 6) - 2.5, ((k // 36) % 6) - 2.5)
        shift = [140.0 * g[i] - c[i] for i in range(3)]
        chain = [[with_coords(l, *[v + s for v, s in zip(coords(l), shift)]) for l in r] for r in chain]
        ref.append((cid, chain))
        total += len(chain)
        k += 1

    # Target: about one point mutation per 1000 residues, one deleted loop
    # of 4 to 9 residues per 2500 residues, the whole turned and shifted.
    mutations = max(3, residue_goal // 1000)
    deletions = max(2, residue_goal // 2500)
    flat = [(n, j) for n, (_, rs) in enumerate(ref) for j in range(len(rs))]
    spots = rng.sample(range(30, len(flat) - 30), mutations + deletions)
    mutate_at = set(flat[s] for s in spots[:mutations])
    delete_from = {flat[s]: rng.randint(4, 9) for s in spots[mutations:]}
    motion = Motion((0.25, -0.35, 0.5), (0.0, 0.0, 0.0), (1.5, -2.5, 4.0))
    tar = []
    for n, (cid, rs) in enumerate(ref):
        out = []
        skip = 0
        for j, r in enumerate(rs):
            if (n, j) in delete_from:
                skip = delete_from[(n, j)]
            if skip > 0:
                skip -= 1
                continue
            if (n, j) in mutate_at and mutable(r):
                r = mutate(r)
            out.append([motion.apply(l) for l in r])
        tar.append((cid, out))
    return name, tar, ref


def unrelated(ref_rung, rng, name):
    """The reference of a rung against its own residues in a shuffled order,
    renumbered: two sequences with nothing to band, every residue whole."""
    _, _, ref = ref_rung
    residues = [r for _, rs in ref for r in rs]
    order = list(range(len(residues)))
    rng.shuffle(order)
    def chains(rs):
        # Chains of at most 9000 residues keep the numbers within 4 columns.
        return [(CHAIN_IDS[k // 9000], renumber(rs[k:k + 9000], CHAIN_IDS[k // 9000]))
                for k in range(0, len(rs), 9000)]
    return name, chains([residues[i] for i in order]), chains(residues)


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bench", "ladder")
    os.makedirs(outdir, exist_ok=True)
    rng = random.Random(20240601)
    rungs = real_rungs()
    for goal, name in ((5000, "synth5k"), (20000, "synth20k"), (50000, "synth50k")):
        rungs.append(synthetic(goal, rng, name))
        if name in ("synth20k", "synth50k"):
            rungs.append(unrelated(rungs[-1], rng, "unrelated" + name[5:]))
    with open(os.path.join(outdir, "rungs.txt"), "w") as index:
        for name, tar, ref in rungs:
            tpath = os.path.join(outdir, name + "_target.pdb")
            rpath = os.path.join(outdir, name + "_ref.pdb")
            write_pdb(tpath, tar, name + " target")
            write_pdb(rpath, ref, name + " reference")
            residues, atoms = count(ref)
            tres, tatoms = count(tar)
            index.write("%s %d %d %d %d\n" % (name, residues, atoms, tres, tatoms))
            print("%-10s %6d residues %7d atoms  %s" % (name, residues, atoms, os.path.relpath(tpath)))


if __name__ == "__main__":
    main()
