"""The engine's superposition against gemmi's and Biopython's on the same
atom pairs, chosen here from gemmi's reading of the files."""

import math

import gemmi
import numpy as np
import pytest
from Bio.SVDSuperimposer import SVDSuperimposer

import quorel
from conftest import data, example

BACKBONE = ("N", "CA", "C", "O")
TOL = 1e-3


def residue_map(path):
    # These files carry an old ID and serial in columns 73-80, which gemmi
    # would read as element and charge.
    with open(path) as f:
        text = "".join(l.rstrip("\n")[:72] + "\n" for l in f)
    st = gemmi.read_pdb_string(text)
    out = {}
    for ch in st[0]:
        for res in ch:
            out[(ch.name, res.seqid.num, res.seqid.icode.strip())] = res
    return out


def atom_xyz(res, name):
    a = res.find_atom(name, "*")
    return None if a is None else [a.pos.x, a.pos.y, a.pos.z]


@pytest.mark.parametrize("target,reference,chains", [
    (data("1hpv.pdb"), data("1hpv.pdb"), {"B": "A"}),
    (example("target.pdb"), example("reference.pdb"), None),
])
def test_fit_agrees_with_gemmi_and_biopython(target, reference, chains):
    c = quorel.compare(target, reference, chains=chains)
    t_res, r_res = quorel.read(target).residues, quorel.read(reference).residues
    t_map, r_map = residue_map(target), residue_map(reference)
    table = c.residues

    def key(res_table, index):
        return (res_table["chain"][index], int(res_table["number"][index]), res_table["icode"][index])

    mobile, fixed, per_residue = [], [], []
    for i in np.flatnonzero(table["aligned"]):
        tg = t_map[key(t_res, table["target_index"][i])]
        rf = r_map[key(r_res, table["reference_index"][i])]
        pairs = [(atom_xyz(tg, n), atom_xyz(rf, n)) for n in BACKBONE]
        pairs = [(a, b) for a, b in pairs if a is not None and b is not None]
        per_residue.append((i, len(mobile), len(pairs), atom_xyz(tg, "CA"), atom_xyz(rf, "CA")))
        for a, b in pairs:
            mobile.append(a)
            fixed.append(b)
    mobile, fixed = np.array(mobile), np.array(fixed)
    assert c.fitted_atoms == len(mobile)

    sup = gemmi.superpose_positions([gemmi.Position(*p) for p in fixed], [gemmi.Position(*p) for p in mobile])
    R_gemmi = np.array(sup.transform.mat.tolist())
    t_gemmi = np.array(sup.transform.vec.tolist())
    assert abs(sup.rmsd - c.rmsd) < TOL
    assert np.abs(R_gemmi - c.rotation).max() < TOL
    assert np.abs(t_gemmi - c.translation).max() < TOL

    bio = SVDSuperimposer()
    bio.set(fixed, mobile)
    bio.run()
    rot, tran = bio.get_rotran()  # mobile @ rot + tran
    assert abs(bio.get_rms() - c.rmsd) < TOL
    assert np.abs(rot.T - c.rotation).max() < TOL
    assert np.abs(tran - c.translation).max() < TOL

    moved = mobile @ R_gemmi.T + t_gemmi
    for i, start, n, ca_t, ca_r in per_residue:
        d = moved[start:start + n] - fixed[start:start + n]
        assert abs(math.sqrt((d * d).sum() / n) - table["rmsd"][i]) < TOL
        ca = R_gemmi @ np.array(ca_t) + t_gemmi - np.array(ca_r)
        assert abs(np.linalg.norm(ca) - table["ca_deviation"][i]) < TOL
    assert len(per_residue) == c.aligned
