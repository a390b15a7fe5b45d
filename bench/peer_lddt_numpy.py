#!/usr/bin/python3
"""The global lDDT of a comparison computed with NumPy, as the peer of the
score benchmark, over the same atom pairs as Quorel's:

  peer_lddt_numpy.py TARGET REF RESIDUES.tsv

RESIDUES.tsv is the per-residue table of a quorel-batch run on the same
pair (--residues): its rows give the residue pairs. The atoms are the
reference's heavy atoms of the rows with a reference residue; a target
atom of the same name stands beside each (none at a gap or when the
residue lacks it: not preserved), except at a mutated pair, where only
the names both residues have take part. Pairs of atoms of different
residues closer than 15 A in the reference are counted, found by cubic
cells of 15 A and the 13 neighbouring cells of one half-space. Names are
taken as written (no symmetric-group choice). Prints the global lDDT.
Needs Debian's python3-gemmi and python3-numpy.
"""

import sys

import gemmi
import numpy as np

RADIUS = 15.0
THRESHOLDS = (0.5, 1.0, 2.0, 4.0)


def residues_by_key(path):
    st = gemmi.read_structure(path)
    out = {}
    for chain in st[0]:
        for res in chain:
            out[(chain.name, str(res.seqid.num) + res.seqid.icode.strip())] = res
    return out


def heavy(res):
    return {a.name: a.pos for a in res if a.element.name not in ("H", "D")}


def atoms_of(target, reference, table):
    tres, rres = residues_by_key(target), residues_by_key(reference)
    ref, tgt, has, slot = [], [], [], []
    with open(table) as f:
        head = f.readline().rstrip("\n").split("\t")
        col = {name: i for i, name in enumerate(head)}
        for n, line in enumerate(f):
            v = line.rstrip("\n").split("\t")
            if v[col["ref_chain"]] == "-":
                continue
            chain = "" if v[col["ref_chain"]] == "_" else v[col["ref_chain"]]
            r = rres.get((chain or " ", v[col["ref_number"]])) or rres.get((chain, v[col["ref_number"]]))
            if r is None:
                continue
            t = None
            if v[col["atoms"]] != "-":
                tchain = "" if v[col["target_chain"]] == "_" else v[col["target_chain"]]
                t = tres.get((tchain or " ", v[col["target_number"]])) or tres.get(
                    (tchain, v[col["target_number"]]))
            theirs = heavy(t) if t is not None else {}
            mutated = v[col["mutated"]] == "1"
            for name, pos in heavy(r).items():
                if name not in theirs and mutated:
                    continue
                ref.append((pos.x, pos.y, pos.z))
                q = theirs.get(name)
                tgt.append((q.x, q.y, q.z) if q is not None else (np.nan, np.nan, np.nan))
                has.append(q is not None)
                slot.append(n)
    return np.array(ref), np.array(tgt), np.array(has), np.array(slot)


def lddt(ref, tgt, has, slot):
    cells = np.floor((ref - ref.min(axis=0)) / RADIUS).astype(np.int64)
    order = np.lexsort((cells[:, 2], cells[:, 1], cells[:, 0]))
    ref, tgt, has, slot, cells = ref[order], tgt[order], has[order], slot[order], cells[order]
    keys, starts = np.unique(cells, axis=0, return_index=True)
    ends = np.append(starts[1:], len(ref))
    where = {tuple(k): (s, e) for k, s, e in zip(keys.tolist(), starts, ends)}
    offsets = [(dx, dy, dz) for dx in (-1, 0, 1) for dy in (-1, 0, 1) for dz in (-1, 0, 1)
               if (dx, dy, dz) > (0, 0, 0)]
    pairs = kept = 0
    for key, (s, e) in where.items():
        for off in [(0, 0, 0)] + offsets:
            other = where.get((key[0] + off[0], key[1] + off[1], key[2] + off[2]))
            if other is None:
                continue
            a, b = slice(s, e), slice(*other)
            dr = np.linalg.norm(ref[a, None, :] - ref[None, b, :], axis=2)
            mask = (dr < RADIUS) & (slot[a, None] != slot[None, b])
            if off == (0, 0, 0):
                mask &= np.triu(np.ones_like(mask, dtype=bool), 1)
            if not mask.any():
                continue
            dt = np.linalg.norm(tgt[a, None, :] - tgt[None, b, :], axis=2)
            both = has[a, None] & has[None, b]
            diff = np.abs(dt - dr)[mask & both]
            pairs += int(mask.sum())
            kept += sum(int((diff < t).sum()) for t in THRESHOLDS)
    return kept / (len(THRESHOLDS) * pairs) if pairs else float("nan")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    print("%.4f" % lddt(*atoms_of(sys.argv[1], sys.argv[2], sys.argv[3])))


if __name__ == "__main__":
    main()
