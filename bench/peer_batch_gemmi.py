#!/usr/bin/python3
"""The job of quorel-batch, done with gemmi's Python module in one process,
as the peer of the batch benchmark:

  peer_batch_gemmi.py REF TARGET_DIR OUT_DIR

Reads the reference once; then for every .pdb file below TARGET_DIR (in
byte order of its path) reads it, pairs the amino-acid residues of the
first models by a global alignment of their names (gemmi's alignment:
match 1, mismatch 0, gap 2 per residue), fits the target's backbone atoms
(N, CA, C, O) of every aligned pair onto the reference with gemmi's
superposition, writes the moved target under OUT_DIR at the same relative
path and prints one summary line (target, aligned pairs, mutations, fitted
atoms, RMSD) on standard output, as bench/peer_gemmi.py does for one pair.
Needs Debian's python3-gemmi (run with the system python3).
"""

import os
import sys

import gemmi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_gemmi import amino_acids, backbone_positions, pairs_of  # noqa: E402  (the one-pair peer's own steps)


def targets(top):
    found = []
    for root, dirs, files in os.walk(top):
        found.extend(os.path.join(root, f) for f in files if f.lower().endswith(".pdb"))
    return sorted(found, key=os.fsencode)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: peer_batch_gemmi.py REF TARGET_DIR OUT_DIR")
    reference = gemmi.read_structure(sys.argv[1])
    rres = amino_acids(reference)
    scoring = gemmi.AlignmentScoring()
    scoring.match, scoring.mismatch, scoring.gapo, scoring.gape = 1, 0, 0, -2
    out = sys.stdout
    out.write("target\taligned\tmutations\tfitted_atoms\trmsd\n")
    for path in targets(sys.argv[2]):
        target = gemmi.read_structure(path)
        pairs = pairs_of(amino_acids(target), rres, scoring)
        mutations = sum(1 for a, b in pairs if a.name != b.name)
        tpos, rpos = backbone_positions(pairs)
        sup = gemmi.superpose_positions(rpos, tpos)
        target[0].transform_pos_and_adp(sup.transform)
        moved = os.path.join(sys.argv[3], os.path.relpath(path, sys.argv[2]))
        os.makedirs(os.path.dirname(moved), exist_ok=True)
        target.write_pdb(moved)
        out.write("%s\t%d\t%d\t%d\t%.3f\n" % (path, len(pairs), mutations, len(tpos), sup.rmsd))


if __name__ == "__main__":
    main()
