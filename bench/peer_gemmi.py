#!/usr/bin/python3
"""The same job as Quorel, done with gemmi's Python module, as the peer of
the end-to-end benchmark:

  peer_gemmi.py TARGET REF OUT

Reads both files, pairs the amino-acid residues of the first model by a
global alignment of their names (gemmi's own alignment: match 1, mismatch 0,
gap 2 per residue), prints the mutated pairs, fits the target's backbone
atoms (N, CA, C, O) of every aligned pair onto the reference with gemmi's
superposition, prints the RMSD and writes the moved target.
Needs Debian's python3-gemmi (run with the system python3).
"""

import sys

import gemmi

BACKBONE = ("N", "CA", "C", "O")


def amino_acids(st):
    return [r for chain in st[0] for r in chain if gemmi.find_tabulated_residue(r.name).is_amino_acid()]


def pairs_of(tres, rres, scoring):
    """The residue pairs of a global alignment of the residue names."""
    aln = gemmi.align_string_sequences([r.name for r in tres], [r.name for r in rres], [], scoring)
    # Walk the CIGAR: M pairs a target and a reference residue, I is a
    # target residue alone, D a reference residue alone.
    pairs = []
    t = r = 0
    number = ""
    for ch in aln.cigar_str():
        if ch.isdigit():
            number += ch
            continue
        n = int(number)
        number = ""
        if ch == "M":
            pairs.extend((tres[t + k], rres[r + k]) for k in range(n))
            t += n
            r += n
        elif ch == "I":
            t += n
        else:
            r += n
    return pairs


def backbone_positions(pairs):
    """N, CA, C, O positions of every pair, where both residues have them."""
    tpos = []
    rpos = []
    for a, b in pairs:
        for name in BACKBONE:
            x = a.find_atom(name, "*")
            y = b.find_atom(name, "*")
            if x is not None and y is not None:
                tpos.append(x.pos)
                rpos.append(y.pos)
    return tpos, rpos


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: peer_gemmi.py TARGET REF OUT")
    target = gemmi.read_structure(sys.argv[1])
    reference = gemmi.read_structure(sys.argv[2])
    tres = amino_acids(target)
    rres = amino_acids(reference)

    scoring = gemmi.AlignmentScoring()
    scoring.match, scoring.mismatch, scoring.gapo, scoring.gape = 1, 0, 0, -2
    pairs = pairs_of(tres, rres, scoring)
    mutations = [(a, b) for a, b in pairs if a.name != b.name]
    print("Number of Mutation", len(mutations))
    for a, b in mutations:
        print("T: %s %s  R: %s %s" % (a.name, a.seqid, b.name, b.seqid))

    tpos, rpos = backbone_positions(pairs)
    sup = gemmi.superpose_positions(rpos, tpos)
    print("RMSD %.3f for %d aligned residues" % (sup.rmsd, len(pairs)))
    target[0].transform_pos_and_adp(sup.transform)
    target.write_pdb(sys.argv[3])


if __name__ == "__main__":
    main()
