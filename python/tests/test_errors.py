"""Bad input raises the right Python exception with the engine's message."""

import errno
import gzip

import numpy as np

import pytest

import quorel
from conftest import example

REF = example("reference.pdb")


def junk(tmp_path):
    p = tmp_path / "junk.pdb"
    p.write_bytes(b"\x7fELF\x00\x00 binary junk \xff\xfe\n")
    return p


def empty(tmp_path):
    p = tmp_path / "empty.pdb"
    p.write_bytes(b"")
    return p


def hetatm_only(tmp_path):
    p = tmp_path / "ligand.pdb"
    p.write_text("HETATM    1  O   HOH W   1       1.000   2.000   3.000  1.00  0.00           O\nEND\n")
    return p


def bad_gzip(tmp_path):
    p = tmp_path / "cut.pdb.gz"
    p.write_bytes(gzip.compress(open(REF, "rb").read())[:200])
    return p


@pytest.mark.parametrize("make,exception,errno_value,message", [
    (lambda d: d / "missing.pdb", FileNotFoundError, errno.ENOENT, "No such file"),
    (lambda d: d, IsADirectoryError, errno.EISDIR, "Is a directory"),
    (junk, quorel.Error, None, "neither PDB nor mmCIF"),
    (empty, quorel.Error, None, "empty file"),
    (bad_gzip, quorel.Error, None, "gzip"),
])
def test_read_and_compare_raise(tmp_path, make, exception, errno_value, message):
    path = make(tmp_path)
    for call in (lambda: quorel.read(path), lambda: quorel.compare(path, REF), lambda: quorel.compare(REF, path)):
        with pytest.raises(exception, match=message) as info:
            call()
        if errno_value is not None:
            assert info.value.errno == errno_value and info.value.filename == str(path)
        assert str(path) in str(info.value)


def test_error_is_a_value_error_and_reference_must_hold_residues(tmp_path):
    assert issubclass(quorel.Error, ValueError)
    ligand = str(hetatm_only(tmp_path))
    with pytest.raises(quorel.Error, match="no residue the dictionary knows"):
        quorel.compare(REF, ligand)
    with pytest.raises(quorel.Error, match="no model 7"):
        quorel.compare(REF, REF, ref_model=7)
    # An empty target is no error of the call: its comparison says why.
    c = quorel.compare(ligand, REF)
    assert not c.ok and c.rmsd is None and c.error


@pytest.mark.parametrize("options,message", [
    ({"fit": "sidechain"}, "is not backbone, ca, heavy or first4"),
    ({"window": 0}, "window"),
    ({"window": 1}, "window: 1 pair cannot fix a local fit"),
    ({"window": 2, "fit": "ca"}, "of CA atoms"),
    ({"min_identity": 1.5}, "min_identity"),
    ({"min_coverage": -1}, "min_coverage"),
    ({"models": "some"}, "is not first or all"),
    ({"scores": "lddt,rmsd"}, "scores: 'lddt,rmsd' is not lddt, tm, gdt"),
    ({"scores": ["lddt", "speed"]}, "scores: 'speed'"),
    ({"ref_model": 0}, "ref_model"),
    ({"dictionary": "/nonexistent/ResAtom.inp"}, None),
])
def test_bad_options(options, message):
    exception = FileNotFoundError if "dictionary" in options else quorel.Error
    with pytest.raises(exception, match=message):
        quorel.compare(REF, REF, **options)
    with pytest.raises(exception, match=message):
        quorel.compare_many([REF], REF, **options)


def test_bad_arguments_are_type_errors():
    with pytest.raises(TypeError):
        quorel.compare(42, REF)
    with pytest.raises(quorel.Error, match="expected an \\(n, 3\\) array"):
        quorel.superpose([[1.0, 2.0]], [[1.0, 2.0]])
    with pytest.raises(quorel.Error, match="different numbers"):
        quorel.superpose([[0.0, 0, 0]], [[0.0, 0, 0], [1.0, 0, 0]])
    with pytest.raises(quorel.Error, match="not finite"):
        quorel.superpose([[float("nan"), 0, 0]], [[0.0, 0, 0]])


# Every keyword of the public calls given a value of the wrong type: a
# TypeError whose message names it (never the binding's signature dump).
COMPARE_OPTION_TYPES = [
    ("fit", 1, "fit must be a str (backbone, ca, heavy or first4), not int"),
    ("chains", 5, "chains must be a dict {target: reference}, a str 'T=R,...' or a list of (target, reference) "
                  "pairs, not int"),
    ("exclude_mutated", "yes", "exclude_mutated must be a bool, not str"),
    ("window", 2.5, "window must be an int, not float"),
    ("window", True, "window must be an int, not bool"),
    ("models", 2, "models must be 'first' or 'all', not int"),
    ("ref_model", "1", "ref_model must be None or an int (a model number), not str"),
    ("aliases", None, "aliases must be a bool, not NoneType"),
    ("min_identity", "0.5", "min_identity must be a float, not str"),
    ("min_coverage", True, "min_coverage must be a float, not bool"),
    ("scores", 1, "scores must be None, a str (lddt, tm, gdt comma-separated, all or none) or a list of str, "
                  "not int"),
    ("dictionary", 3, "argument 'dictionary' must be None, str, bytes, os.PathLike or quorel.Dictionary, not int"),
]
OTHER_TYPES = [
    (lambda: quorel.read(REF, models=2.5), "read(): models must be 'first', 'all' or a model number, not float"),
    (lambda: quorel.read(REF, aliases=1), "read(): aliases must be a bool, not int"),
    (lambda: quorel.read(REF, dictionary=1.0), "read() argument 'dictionary' must be None, str, bytes, os.PathLike "
                                               "or quorel.Dictionary, not float"),
    (lambda: quorel.compare_many([REF], REF, threads="4"), "compare_many(): threads must be None or an int, not str"),
    (lambda: quorel.read(REF).model("1"), "model(): serial must be an int, not str"),
    (lambda: quorel.phi_psi(REF), "phi_psi() argument 'structure' must be quorel.Structure, not str"),
    (lambda: quorel.Dictionary(quorel.DICTIONARY).atoms(1), "atoms(): residue must be a str, not int"),
    (lambda: quorel.compare(REF, REF).moved(REF), "moved() argument 'target' must be quorel.Structure, not str"),
]


def test_wrong_option_types_name_the_option():
    cases = []
    for option, value, message in COMPARE_OPTION_TYPES:
        cases.append((lambda o=option, v=value: quorel.compare(REF, REF, **{o: v}),
                      ("compare() " if option == "dictionary" else "compare(): ") + message))
        cases.append((lambda o=option, v=value: quorel.compare_many([REF], REF, **{o: v}),
                      ("compare_many() " if option == "dictionary" else "compare_many(): ") + message))
    for call, message in cases + OTHER_TYPES:
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == message


def test_numpy_scalars_are_taken_as_numbers_and_bools():
    plain = quorel.compare(REF, REF, window=8, exclude_mutated=True, ref_model=1, models="first")
    numpy = quorel.compare(REF, REF, window=np.int64(8), exclude_mutated=np.bool_(True), ref_model=np.int32(1))
    assert (numpy.rmsd, numpy.fitted_atoms) == (plain.rmsd, plain.fitted_atoms)
    assert quorel.read(REF, models=np.int16(1)).n_atoms == quorel.read(REF).n_atoms
    # An integer too large for any option is out of range, not a crash.
    with pytest.raises(quorel.Error, match="window: 100000000000000000000 is not a number from 2 to 100000"):
        quorel.compare(REF, REF, window=10**20)


def test_chain_pairs_and_the_identity_bar():
    from conftest import data
    c = quorel.compare(data("1hpv.pdb"), REF, window=7)
    assert c.ok and c.failure is None
    assert (c.chain_pairs, c.unpaired_chains, c.coverage) == ("A=A", "target B", 1.0)
    assert [m.window_pairs for m in quorel.compare(example("target.pdb"), REF, window=7).mutations] == [7]
    other = quorel.compare(data("pdb1ubi.pdb"), REF)
    assert other.failure == "identity" and "--min-identity 0 compares anyway" in other.error
    assert quorel.compare(data("pdb1ubi.pdb"), REF, min_identity=0).ok
