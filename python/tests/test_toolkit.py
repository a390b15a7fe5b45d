"""Structures as arrays and tables; superpose, dihedral and phi_psi."""

import gc
import math

import numpy as np
import pytest

import quorel
from conftest import data, example


def test_structure_tables_and_coordinate_view():
    s = quorel.read(data("1hpv.pdb"))
    xyz = s.coordinates
    assert xyz.shape == (s.n_atoms, 3) and xyz.dtype == np.float64 and not xyz.flags.writeable
    assert xyz.base is s  # a view: no copy, the structure stays alive
    assert np.shares_memory(xyz, s.coordinates)
    res, atoms, chains = s.residues, s.atoms, s.chains
    assert len(res["name"]) == s.n_residues and len(atoms["name"]) == s.n_atoms
    assert list(chains["name"][:2]) == ["A", "B"]
    first = int(np.flatnonzero(res["known"])[0])
    begin, end = res["atom_begin"][first], res["atom_end"][first]
    assert list(atoms["name"][begin:begin + 4]) == ["N", "CA", "C", "O"]
    assert (atoms["residue"][begin:end] == first).all()
    assert "".join(res["code"][res["known"] & (res["chain"] == "A")]).startswith("PQITLWQRPLVTIKIGGQLK")
    del s
    gc.collect()
    assert np.isfinite(xyz).all()  # the view kept the coordinates


def rotation(axis, degrees):
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    a = math.radians(degrees)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + math.sin(a) * k + (1 - math.cos(a)) * k @ k


def test_superpose_recovers_a_known_motion():
    rng = np.random.default_rng(7)
    mobile = rng.normal(scale=10.0, size=(50, 3))
    R, t = rotation([1, 2, -1], 123.0), np.array([4.0, -2.5, 30.0])
    fixed = mobile @ R.T + t
    rot, tr, rmsd = quorel.superpose(mobile, fixed)
    np.testing.assert_allclose(rot, R, atol=1e-10)
    np.testing.assert_allclose(tr, t, atol=1e-9)
    assert rmsd < 1e-9
    noisy = fixed + rng.normal(scale=0.1, size=fixed.shape)
    rot, tr, rmsd = quorel.superpose(mobile.tolist(), noisy)  # lists are taken too
    moved = mobile @ rot.T + tr
    assert abs(math.sqrt(((moved - noisy) ** 2).sum() / len(noisy)) - rmsd) < 1e-12
    assert abs(np.linalg.det(rot) - 1) < 1e-12


@pytest.mark.parametrize("d,expected", [
    ([1, 1, 0], 0.0),            # cis
    ([-1, 1, 0], 180.0),          # trans
    ([0, 1, -1], 90.0),           # looking from b to c, a turns clockwise onto d
    ([0, 1, 1], -90.0),
    ([1, 1, -1], 45.0),
    (None, float("nan")),         # d on the line through b and c
])
def test_dihedral_values_and_sign(d, expected):
    a, b, c = [1, 0, 0], [0, 0, 0], [0, 1, 0]
    d = [0, 2, 0] if d is None else d
    value = quorel.dihedral(np.array(a, float), b, c, d)
    if math.isnan(expected):
        assert math.isnan(value)
    else:
        assert value == pytest.approx(expected, abs=1e-9)


def biopython_angles(path):
    angles = {}
    for line in open(path):
        if line.startswith("#"):
            continue
        chain, num, _, phi, psi = line.split()
        angles[(chain, int(num))] = [math.nan if v == "None" else float(v) for v in (phi, psi)]
    return angles


def test_phi_psi_equals_biopython_on_ubiquitin():
    s = quorel.read(data("pdb1ubi.pdb"))
    angles = quorel.phi_psi(s)
    res = s.residues
    assert angles.shape == (s.n_residues, 2)
    expected = biopython_angles(data("pdb1ubi_phipsi.txt"))
    compared = 0
    for i in range(s.n_residues):
        key = (res["chain"][i], int(res["number"][i]))
        if not res["known"][i]:
            assert np.isnan(angles[i]).all()  # waters
            continue
        np.testing.assert_allclose(angles[i], expected[key], atol=1e-3, equal_nan=True)
        compared += 1
    assert compared == 76


def test_phi_psi_breaks_and_missing_atoms(tmp_path):
    lines = [l for l in open(example("reference.pdb")) if l.startswith("ATOM")]
    # Residue 10 loses its C; residues 30 onwards move 5 Å away: a break.
    kept = []
    for l in lines:
        num = int(l[22:26])
        if num == 10 and l[12:16].strip() == "C":
            continue
        if num >= 30:
            l = l[:30] + "%8.3f" % (float(l[30:38]) + 5.0) + l[38:]
        kept.append(l)
    p = tmp_path / "broken.pdb"
    p.write_text("".join(kept))
    angles = quorel.phi_psi(quorel.read(str(p)))
    whole = quorel.phi_psi(quorel.read(example("reference.pdb")))
    nan = np.isnan(angles)
    assert nan[0, 0] and nan[-1, 1]                      # chain ends
    assert nan[9].all() and nan[10, 0]                   # residue 10 without C
    assert nan[28, 1] and nan[29, 0]                     # the break between 29 and 30
    assert nan.sum() == 7
    keep = ~nan
    np.testing.assert_allclose(angles[keep], whole[keep], atol=1e-3)  # the shift rounds at 3 decimals


def test_per_residue_table_as_a_data_frame():
    pandas = pytest.importorskip("pandas")
    c = quorel.compare(example("target.pdb"), example("reference.pdb"), chains={"B": "A"})
    frame = c.to_pandas()
    assert isinstance(frame, pandas.DataFrame)
    assert len(frame) == len(c.residues["rmsd"])
    assert frame["mutated"].sum() == 1
    assert np.allclose(frame["rmsd"].to_numpy(), c.residues["rmsd"], equal_nan=True)
