"""gemmi and Biopython structures in memory give what reading their file
gives: the same structure tables and the same comparisons, to the bit."""

import os
import warnings

import numpy as np
import pytest

import quorel
from conftest import data

gemmi = pytest.importorskip("gemmi")
PDB = pytest.importorskip("Bio.PDB")


def old_columns_cut(path, tmp_path):
    """1hpv's records without columns 67-80 (an old format's sequence
    numbers there, which gemmi takes for charges): no element column."""
    out = tmp_path / os.path.basename(path)
    with open(path) as f:
        out.write_text("".join(l[:66].rstrip("\n") + "\n" if l.startswith(("ATOM", "HETATM")) else l for l in f))
    return str(out)


def mutant(path, tmp_path):
    """1ubi with Leu 50 made Ala and every atom moved along x and y."""
    out = tmp_path / "mutant.pdb"
    with open(path) as f, open(out, "w") as o:
        for l in f:
            if not l.startswith("ATOM"):
                continue
            if l[17:26] == "LEU A  50":
                if l[12:16].strip() in ("CG", "CD1", "CD2"):
                    continue
                l = l[:17] + "ALA" + l[20:]
            o.write(l[:30] + "%8.3f%8.3f" % (float(l[30:38]) + 1.5, float(l[38:46]) - 0.25) + l[46:])
    return str(out)


# name: (the file, what it is compared with, chains, mutations found).
CASES = {
    "1ubi": (lambda tmp: data("pdb1ubi.pdb"), mutant, None, 1),
    "1hpv": (lambda tmp: old_columns_cut(data("1hpv.pdb"), tmp), lambda path, tmp: path, "B=A", 0),
    # Alternate locations, hydrogens, and Pro 22 beside Ser 22 under
    # alternate locations (which Biopython reads without the Ser).
    "1ejg": (lambda tmp: data("pdb1ejg.pdb"), lambda path, tmp: path, None, 0),
    # Residues missing by REMARK 465, and SEQRES.
    "declared": (lambda tmp: data("ubi_declared.pdb"), lambda path, tmp: data("pdb1ubi.pdb"), None, 0),
}


def load(toolkit, path):
    if toolkit == "gemmi":
        return gemmi.read_structure(path)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return PDB.PDBParser(QUIET=True).get_structure("x", path)


def toolkit_atoms(toolkit, st):
    if toolkit == "gemmi":
        return [a for m in st for c in m for r in c for a in r]
    return [a for a in st.get_atoms() for a in (a.disordered_get_list() if a.is_disordered() else [a])]


def set_coordinates(toolkit, atom, xyz):
    if toolkit == "gemmi":
        atom.pos = gemmi.Position(*xyz)
    else:
        atom.coord = np.array(xyz, dtype=np.float64)


def at_reader_precision(toolkit, st, from_file):
    """The toolkit's coordinates are its reading of the text: gemmi's the
    doubles nearest it, as the reader's are, Biopython's in single
    precision. Each Biopython atom then gets the reader's value, so that
    what follows is exact for it too."""
    by_serial = dict(zip(from_file.atoms["serial"].tolist(), from_file.coordinates.tolist()))
    seen = 0
    for atom in toolkit_atoms(toolkit, st):
        serial = atom.serial if toolkit == "gemmi" else atom.serial_number
        if serial in by_serial:
            if toolkit == "gemmi":
                assert [atom.pos.x, atom.pos.y, atom.pos.z] == by_serial[serial], serial
            else:
                assert np.array_equal(atom.coord, np.float32(by_serial[serial])), serial
                set_coordinates(toolkit, atom, by_serial[serial])
            seen += 1
    assert seen == from_file.n_atoms


def same_table(a, b, skip=()):
    assert a.keys() == b.keys()
    for key in a:
        if key not in skip:
            assert np.array_equal(a[key], b[key]), key


def plain(value):
    """A result as plain data, to compare to the bit: arrays by their
    bytes, the module's objects by their public attributes."""
    if isinstance(value, np.ndarray):
        body = value.tolist() if value.dtype.kind == "O" else value.tobytes()
        return ("array", value.dtype.str, value.shape, body)
    if isinstance(value, dict):
        return {key: plain(v) for key, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if type(value).__module__.startswith("quorel"):
        return {key: plain(getattr(value, key)) for key in dir(value)
                if not key.startswith("_") and not callable(getattr(value, key))}
    return value


def same_comparison(a, b):
    """Every figure of two comparisons alike but the target's name (and
    the warnings, which hold it)."""
    fa, fb = plain(a), plain(b)
    for key in ("target", "warnings"):
        del fa[key], fb[key]
    assert fa.keys() == fb.keys()
    for key in fa:
        assert fa[key] == fb[key], key
    assert [w.replace(a.target, "T") for w in a.warnings] == [w.replace(b.target, "T") for w in b.warnings]


@pytest.mark.parametrize("toolkit,name", [(t, n) for n in CASES for t in ("gemmi", "biopython")
                                           if (t, n) != ("biopython", "1ejg")])
def test_toolkit_structure_is_the_file_read(tmp_path, toolkit, name):
    make, make_other, chains, mutations = CASES[name]
    path = make(tmp_path)
    from_file = quorel.read(path)
    st = load(toolkit, path)
    at_reader_precision(toolkit, st, from_file)
    s = quorel.read(st)
    assert s.models == from_file.models and s.n_atoms == from_file.n_atoms
    assert np.array_equal(s.coordinates, from_file.coordinates)
    # Lines are the file's alone; where the file has no element column the
    # toolkits infer one.
    same_table(s.atoms, from_file.atoms, skip=("line",) + (("element",) if name == "1hpv" else ()))
    assert not s.atoms["line"].any()
    same_table(s.residues, from_file.residues)
    same_table(s.chains, from_file.chains)
    assert [w.replace(s.path, "F") for w in s.warnings] == [w.replace(path, "F") for w in from_file.warnings]

    # The same comparisons, the toolkit's structure on either side, alone
    # or among many.
    other = make_other(path, tmp_path)
    for kind in ("target", "reference"):
        pair = (st, other) if kind == "target" else (other, st)
        expected = quorel.compare(*[path if x is st else x for x in pair], chains=chains, fit="heavy")
        assert expected.ok and expected.fitted_atoms > 0
        assert len(expected.mutations) == mutations
        same_comparison(quorel.compare(*pair, chains=chains, fit="heavy"), expected)
        [many] = quorel.compare_many([pair[0]], pair[1], chains=chains, fit="heavy", threads=2)
        same_comparison(many, expected)


def test_coordinates_are_taken_in_double_precision():
    st = gemmi.read_structure(data("pdb1ubi.pdb"))
    bio = load("biopython", data("pdb1ubi.pdb"))
    third = (1 / 3, -2 / 7, 1e-9 + 12.0)
    set_coordinates("gemmi", st[0][0][0][0], third)
    set_coordinates("biopython", next(bio.get_atoms()), third)
    for structure in (st, bio):
        s = quorel.read(structure)
        first = int(np.flatnonzero(s.atoms["serial"] == 1)[0])
        assert s.coordinates[first].tolist() == list(third)


def test_models_aliases_and_names(tmp_path):
    # Two models of 1ubi's protein, the second shifted; MET 1 written MSE.
    lines = [l for l in open(data("pdb1ubi.pdb")) if l.startswith("ATOM")]
    with open(tmp_path / "two.pdb", "w") as out:
        for k in (3, 8):
            out.write("MODEL     %4d\n" % k)
            for l in lines:
                l = l.replace("MET A   1", "MSE A   1")
                out.write(l[:30] + "%8.3f" % (float(l[30:38]) + k) + l[38:])
            out.write("ENDMDL\n")
    path = str(tmp_path / "two.pdb")
    for toolkit in ("gemmi", "biopython"):
        st = load(toolkit, path)
        for options in ({"models": "all"}, {"models": 8}, {"models": "first", "aliases": False}):
            expected, s = quorel.read(path, **options), quorel.read(st, **options)
            assert s.models == expected.models, (toolkit, options)
            same_table(s.residues, expected.residues)
        assert quorel.read(st).path == (st.name if toolkit == "gemmi" else "x")
        [first, second] = quorel.compare(st, data("pdb1ubi.pdb"), models="all")
        assert (first.model, second.model) == (3, 8) and first.target == quorel.read(st).path


def test_a_structure_from_memory_has_no_file_to_move(tmp_path):
    st = gemmi.read_structure(data("pdb1ubi.pdb"))
    c = quorel.compare(st, data("pdb1ubi.pdb"))
    assert c.ok
    out = tmp_path / "moved.pdb"
    with pytest.raises(quorel.Error, match="made in memory, not read from a file"):
        c.write_moved(quorel.read(st), str(out))
    assert not out.exists()
    # Given its file's path, it writes; moved() needs no file.
    c.write_moved(data("pdb1ubi.pdb"), str(out))
    assert len(out.read_text().splitlines()) == len(open(data("pdb1ubi.pdb")).read().splitlines())
    assert c.moved(quorel.read(st)).shape == (683, 3)


def test_other_objects_are_type_errors():
    model = gemmi.read_structure(data("pdb1ubi.pdb"))[0]
    for call, name in ((lambda: quorel.read(model), "read() argument 'path'"),
                       (lambda: quorel.compare(model, data("pdb1ubi.pdb")), "compare() argument 'target'")):
        with pytest.raises(TypeError, match="^" + name.replace("(", "\\(").replace(")", "\\)") +
                           " must be str, bytes, os.PathLike.*gemmi.Structure or Bio.PDB Structure, not "):
            call()
