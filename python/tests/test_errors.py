"""Bad input raises the right Python exception with the engine's message."""

import errno
import gzip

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
    ({"models": "some"}, "is not first or all"),
    ({"ref_model": 0}, "ref_model"),
    ({"dictionary": "/nonexistent/ResAtom.inp"}, None),
])
def test_bad_options(options, message):
    exception = FileNotFoundError if "dictionary" in options else quorel.Error
    with pytest.raises(exception, match=message):
        quorel.compare(REF, REF, **options)
    with pytest.raises(exception, match=message):
        quorel.compare_many(REF, [REF], **options)


def test_bad_arguments_are_type_errors():
    with pytest.raises(TypeError):
        quorel.compare(42, REF)
    with pytest.raises(TypeError):
        quorel.compare(REF, REF, chains=["B", "A"])
    with pytest.raises(quorel.Error, match="expected an \\(n, 3\\) array"):
        quorel.superpose([[1.0, 2.0]], [[1.0, 2.0]])
    with pytest.raises(quorel.Error, match="different numbers"):
        quorel.superpose([[0.0, 0, 0]], [[0.0, 0, 0], [1.0, 0, 0]])
    with pytest.raises(quorel.Error, match="not finite"):
        quorel.superpose([[float("nan"), 0, 0]], [[0.0, 0, 0]])
