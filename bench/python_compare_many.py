#!/usr/bin/python3
"""Benchmark of the Python module: quorel.compare_many on 1 and 4 threads,
against a gemmi-Python loop doing the same job in one process.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_compare_many.py [--models N] [--rounds R]

Generates N point-mutant models of a reference (chain A of tests/data/1hpv.pdb,
or --source FILE): each rotated and shifted at random, one residue turned into
alanine (side chain cut back to CB), every coordinate given 0.05 Å of noise.
Then, round after round so that the variants share the machine's state:

  quorel 1 thread   compare_many(paths, reference, threads=1)
  quorel 4 threads  compare_many(paths, reference, threads=4)
  gemmi loop        per model: read, align the residue names, list the
                    mutations, fit N/CA/C/O of the aligned pairs, RMSD

and prints the median wall time of each and the ratios. The RMSDs of both
are checked to agree within 0.001 Å. Needs Debian's python3-gemmi and the
built module. Not a test: nothing here runs in the test suite.
"""

import argparse
import math
import os
import random
import statistics
import sys
import tempfile
import time

import gemmi
import numpy as np

import quorel

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
BACKBONE = ("N", "CA", "C", "O")


def atom_lines(path, chain):
    """ATOM records of one chain, cut to the columns both readers take."""
    out = []
    for line in open(path):
        if line.startswith("ATOM") and line[21] == chain:
            name = line[12:16].strip()
            out.append(line[:66].ljust(66) + " " * 10 + name[0].rjust(2) + "\n")
    return out


def random_rotation(rng):
    q = rng.normal(size=4)
    a, b, c, d = q / np.linalg.norm(q)
    return np.array([
        [a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)],
        [2 * (b * c + a * d), a * a - b * b + c * c - d * d, 2 * (c * d - a * b)],
        [2 * (b * d - a * c), 2 * (c * d + a * b), a * a - b * b - c * c + d * d],
    ])


def make_models(reference_lines, n, directory, seed=1):
    rng = np.random.default_rng(seed)
    pick = random.Random(seed)
    numbers = sorted({int(l[22:26]) for l in reference_lines})
    paths = []
    for k in range(n):
        R, t = random_rotation(rng), rng.uniform(-30, 30, size=3)
        mutated = pick.choice(numbers[5:-5])
        out = []
        for l in reference_lines:
            if int(l[22:26]) == mutated and l[17:20] != "GLY":
                if l[12:16].strip() not in ("N", "CA", "C", "O", "CB"):
                    continue
                l = l[:17] + "ALA" + l[20:]
            x = np.array([float(l[30:38]), float(l[38:46]), float(l[46:54])])
            y = R @ x + t + rng.normal(scale=0.05, size=3)
            out.append(l[:30] + "%8.3f%8.3f%8.3f" % tuple(y) + l[54:])
        path = os.path.join(directory, "model%05d.pdb" % k)
        with open(path, "w") as f:
            f.writelines(out)
            f.write("END\n")
        paths.append(path)
    return paths


def gemmi_job(reference, path):
    """The comparison of one model with gemmi: align, mutations, backbone fit."""
    target = gemmi.read_structure(path)
    tres = [r for ch in target[0] for r in ch]
    rres = [r for ch in reference[0] for r in ch]
    scoring = gemmi.AlignmentScoring()
    scoring.match, scoring.mismatch, scoring.gapo, scoring.gape = 1, 0, 0, -1
    aln = gemmi.align_string_sequences([r.name for r in tres], [r.name for r in rres], [], scoring)
    pairs, t, r, number = [], 0, 0, ""
    for ch in aln.cigar_str():
        if ch.isdigit():
            number += ch
            continue
        count, number = int(number), ""
        if ch == "M":
            pairs.extend((tres[t + i], rres[r + i]) for i in range(count))
            t, r = t + count, r + count
        elif ch == "I":
            t += count
        else:
            r += count
    mutations = [(a.seqid.num, b.name, a.name) for a, b in pairs if a.name != b.name]
    fixed, mobile = [], []
    for a, b in pairs:
        for name in BACKBONE:
            x, y = a.find_atom(name, "*"), b.find_atom(name, "*")
            if x is not None and y is not None:
                mobile.append(x.pos)
                fixed.append(y.pos)
    sup = gemmi.superpose_positions(fixed, mobile)
    return sup.rmsd, mutations


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--models", type=int, default=400)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--source", default=os.path.join(REPO, "tests", "data", "1hpv.pdb"))
    ap.add_argument("--chain", default="A")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="quorel-bench-") as tmp:
        lines = atom_lines(args.source, args.chain)
        reference_path = os.path.join(tmp, "reference.pdb")
        with open(reference_path, "w") as f:
            f.writelines(lines)
            f.write("END\n")
        paths = make_models(lines, args.models, tmp)
        residues = len({l[22:27] for l in lines})
        print("%d models of %d residues, %d atoms each; %d rounds; %d cores available"
              % (len(paths), residues, len(lines), args.rounds, len(os.sched_getaffinity(0))))

        reference = quorel.read(reference_path)
        gemmi_reference = gemmi.read_structure(reference_path)
        variants = {
            "quorel 1 thread": lambda: quorel.compare_many(paths, reference, threads=1),
            "quorel %d threads" % args.threads: lambda: quorel.compare_many(paths, reference, threads=args.threads),
            "gemmi-Python loop": lambda: [gemmi_job(gemmi_reference, p) for p in paths],
        }
        times = {name: [] for name in variants}
        results = {}
        for _ in range(args.rounds):
            for name, run in variants.items():
                start = time.perf_counter()
                results[name] = run()
                times[name].append(time.perf_counter() - start)

        ours = results["quorel 1 thread"]
        assert all(c.ok for c in ours), [c.error for c in ours if not c.ok][:3]
        theirs = results["gemmi-Python loop"]
        worst = max(abs(c.rmsd - g[0]) for c, g in zip(ours, theirs))
        assert worst < 1e-3, worst
        assert all(len(c.mutations) == len(g[1]) for c, g in zip(ours, theirs))
        assert [c.rmsd for c in ours] == [c.rmsd for c in results["quorel %d threads" % args.threads]]

        med = {name: statistics.median(v) for name, v in times.items()}
        base = med["quorel 1 thread"]
        print("%-20s %10s %12s %14s" % ("variant", "median s", "models/s", "vs 1 thread"))
        for name, m in med.items():
            print("%-20s %10.3f %12.0f %13.2fx" % (name, m, len(paths) / m, base / m))
        print("RMSDs of quorel and gemmi agree within %.1e A" % worst)


if __name__ == "__main__":
    sys.exit(main())
