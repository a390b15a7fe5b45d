#!/usr/bin/python3
"""Writes point mutants of the example reference for the workflow tests.

Usage: make_mutants.py OUTDIR COUNT [--plain] [--distinct K] [--reference PDB]

Each mutant is examples/reference.pdb rotated and shifted, with one residue
renamed to another amino acid and its side chain dropped (N, CA, C, O kept).
The files go into nested directories whose names sort differently by byte
and by letter case (dir/, Dir/, dir-x/, dir.x/, dir/sub/), with the upper-case
.PDB and gzip names the directory search also takes. Unless --plain, OUTDIR
also gets a file quorel-batch cannot read (a failed row), a file that is no
structure by name (not listed) and a link to one mutant. With --plain the
files are m00000.pdb... in directories of a thousand (000/, 001/, ...);
--distinct K writes K mutants and makes every further file a hard link to
one of them, so a million targets take the disk of K. --reference takes
the mutants from another PDB file than the example reference.
"""
import gzip
import math
import os
import random
import sys

AMINO = ["ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
         "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"]
BACKBONE = ("N", "CA", "C", "O")
SUBDIRS = ["dir", "Dir", "dir-x", "dir.x", "dir/sub", ""]


def rotation(rng):
    a, b, c = (rng.uniform(-math.pi, math.pi) for _ in range(3))
    ca, sa, cb, sb, cc, sc = math.cos(a), math.sin(a), math.cos(b), math.sin(b), math.cos(c), math.sin(c)
    rz = [[ca, -sa, 0], [sa, ca, 0], [0, 0, 1]]
    ry = [[cb, 0, sb], [0, 1, 0], [-sb, 0, cb]]
    rx = [[1, 0, 0], [0, cc, -sc], [0, sc, cc]]

    def mul(p, q):
        return [[sum(p[i][k] * q[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    return mul(mul(rz, ry), rx)


def mutant(atoms, rng):
    numbers = sorted({int(l[22:26]) for l in atoms})
    site = rng.choice(numbers[1:-1])
    old = next(l[17:20] for l in atoms if int(l[22:26]) == site)
    new = rng.choice([a for a in AMINO if a != old])
    r = rotation(rng)
    t = [rng.uniform(-20, 20) for _ in range(3)]
    out = []
    for l in atoms:
        if int(l[22:26]) == site:
            if l[12:16].strip() not in BACKBONE:
                continue
            l = l[:17] + new + l[20:]
        p = (float(l[30:38]), float(l[38:46]), float(l[46:54]))
        q = [sum(r[i][k] * p[k] for k in range(3)) + t[i] for i in range(3)]
        out.append("%s%8.3f%8.3f%8.3f%s" % (l[:30], q[0], q[1], q[2], l[54:]))
    return "\n".join(out) + "\nEND\n"


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    reference = os.path.join(here, "..", "..", "examples", "reference.pdb")
    plain, distinct, args = False, None, []
    rest = argv[1:]
    while rest:
        a = rest.pop(0)
        if a == "--plain":
            plain = True
        elif a in ("--distinct", "--reference") and rest:
            value = rest.pop(0)
            if a == "--distinct":
                distinct = int(value)
            else:
                reference = value
        else:
            args.append(a)
    if len(args) != 2 or (distinct is not None and (distinct < 1 or not plain)):
        sys.stderr.write(__doc__)
        return 2
    outdir, count = args[0], int(args[1])
    atoms = [l.rstrip("\n") for l in open(reference) if l.startswith("ATOM")]
    rng = random.Random(20240611)
    made = []
    for i in range(count):
        sub = SUBDIRS[i % len(SUBDIRS)] if not plain else "%03d" % (i // 1000)
        directory = os.path.join(outdir, sub)
        if plain and i % 1000 == 0 or not plain:
            os.makedirs(directory, exist_ok=True)
        if distinct is not None and i >= distinct:
            os.link(made[i % distinct], os.path.join(directory, "m%05d.pdb" % i))
            continue
        text = mutant(atoms, rng)
        if not plain and i % 11 == 3:
            with gzip.open(os.path.join(directory, "m%05d.pdb.gz" % i), "wt") as f:
                f.write(text)
            continue
        name = ("M%05d.PDB" if not plain and i % 7 == 5 else "m%05d.pdb") % i
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)
        made.append(os.path.join(directory, name))
    if not plain:
        with open(os.path.join(outdir, "broken.pdb"), "w") as f:
            f.write("this is no structure\n")
        with open(os.path.join(outdir, "notes.txt"), "w") as f:
            f.write("not a target\n")
        os.symlink(os.path.join("dir", "m00000.pdb"), os.path.join(outdir, "link.pdb"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
