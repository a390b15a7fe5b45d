"""Paths as Python's own functions take them: str, bytes, os.PathLike; a NUL
is refused, other types name the argument; a moved file never replaces an
input."""

import errno
import os
import pathlib
import shutil

import pytest

import quorel
from conftest import example

TARGET = example("target.pdb")
REFERENCE = example("reference.pdb")


class PathLike:
    """An os.PathLike that is no pathlib object, giving str or bytes."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


SPELLINGS = {
    "str": lambda p: p,
    "bytes": os.fsencode,
    "pathlib": pathlib.Path,
    "pathlike-str": PathLike,
    "pathlike-bytes": lambda p: PathLike(os.fsencode(p)),
}


@pytest.fixture
def files(tmp_path):
    """Copies of the example pair in a fresh directory."""
    t, r = tmp_path / "t.pdb", tmp_path / "r.pdb"
    shutil.copy(TARGET, t)
    shutil.copy(REFERENCE, r)
    return str(t), str(r)


@pytest.mark.parametrize("spell", SPELLINGS.values(), ids=list(SPELLINGS))
def test_every_path_argument_takes_every_spelling(tmp_path, files, spell):
    t, r = files
    expected = quorel.compare(t, r)
    dictionary = spell(quorel.DICTIONARY)

    s = quorel.read(spell(t), dictionary=dictionary)
    assert s.path == t and s.n_atoms == quorel.read(t).n_atoms
    assert len(quorel.Dictionary(dictionary)) == len(quorel.Dictionary(quorel.DICTIONARY))

    c = quorel.compare(spell(t), spell(r), dictionary=dictionary)
    assert c.target == t and c.rmsd == expected.rmsd
    [m] = quorel.compare_many([spell(t)], spell(r), dictionary=dictionary)
    assert m.target == t and m.rmsd == expected.rmsd

    c.write_moved(spell(t), spell(str(tmp_path / "moved.pdb")))
    expected.write_moved(t, str(tmp_path / "expected.pdb"))
    assert (tmp_path / "moved.pdb").read_bytes() == (tmp_path / "expected.pdb").read_bytes()


def calls(bad, t, r):
    """Every path argument given bad, with the name its message must hold."""
    c = quorel.compare(t, r)
    return [
        ("read() argument 'path'", lambda: quorel.read(bad)),
        ("read() argument 'dictionary'", lambda: quorel.read(t, dictionary=bad)),
        ("Dictionary() argument 'path'", lambda: quorel.Dictionary(bad)),
        ("compare() argument 'target'", lambda: quorel.compare(bad, r)),
        ("compare() argument 'reference'", lambda: quorel.compare(t, bad)),
        ("compare() argument 'dictionary'", lambda: quorel.compare(t, r, dictionary=bad)),
        ("compare_many() argument 'reference'", lambda: quorel.compare_many([t], bad)),
        ("compare_many() argument 'targets' item 1", lambda: quorel.compare_many([t, bad], r)),
        ("compare_many() argument 'dictionary'", lambda: quorel.compare_many([t], r, dictionary=bad)),
        ("write_moved() argument 'target'", lambda: c.write_moved(bad, t + ".moved")),
        ("write_moved() argument 'path'", lambda: c.write_moved(t, bad)),
    ]


@pytest.mark.parametrize("bad,type_name", [
    (42, "int"),
    (1.5, "float"),
    (bytearray(b"t.pdb"), "bytearray"),
    (["t.pdb"], "list"),
])
def test_other_types_are_type_errors_naming_the_argument(files, bad, type_name):
    for name, call in calls(bad, *files):
        with pytest.raises(TypeError) as info:
            call()
        message = str(info.value)
        assert message.startswith(name + " must be ") and "str, bytes" in message, message
        # A list where the reference belongs says the order too.
        hint = " (the targets come first: compare_many(targets, reference))"
        if name == "compare_many() argument 'reference'" and type_name == "list":
            assert message.endswith(hint), message
            message = message[:-len(hint)]
        assert "os.PathLike" in message and message.endswith(", not " + type_name), message
    assert not os.path.exists(files[0] + ".moved")


def test_type_errors_of_the_other_kinds():
    # None is the default dictionary but no path.
    with pytest.raises(TypeError, match="^read\\(\\) argument 'path' must be str, bytes, os.PathLike, gemmi.Structure or "
                                        "Bio.PDB Structure, not NoneType$"):
        quorel.read(None)
    # __fspath__ must give str or bytes, as os.fspath requires.
    with pytest.raises(TypeError, match="__fspath__"):
        quorel.read(PathLike(3))
    # One path is no list of targets, though a str iterates.
    for one in (TARGET, os.fsencode(TARGET), pathlib.Path(TARGET), 7):
        with pytest.raises(TypeError, match="argument 'targets' must be an iterable of paths"):
            quorel.compare_many(one, REFERENCE)


@pytest.mark.parametrize("spell", SPELLINGS.values(), ids=list(SPELLINGS))
def test_nul_in_a_path_is_a_value_error_not_a_shorter_path(files, spell):
    # Cut at the NUL, each path would name an existing file.
    t, r = files
    for name, call in calls(spell(t + "\0.junk"), t, r):
        with pytest.raises(ValueError, match="embedded null byte") as info:
            call()
        assert not isinstance(info.value, quorel.Error), name
    assert sorted(os.listdir(os.path.dirname(t))) == ["r.pdb", "t.pdb"]


def test_empty_path_is_a_missing_file(files):
    t, r = files
    for call in (lambda: quorel.read(""), lambda: quorel.compare("", r), lambda: quorel.compare(t, b"")):
        with pytest.raises(FileNotFoundError):
            call()
    [c] = quorel.compare_many([""], r)
    assert not c.ok and "No such file" in c.error


def other_spelling(path):
    return os.path.join(os.path.dirname(path), ".", os.path.basename(path))


def hard_link(path):
    link = path + ".hard"
    os.link(path, link)
    return link


def symbolic_link(path):
    link = path + ".sym"
    os.symlink(os.path.basename(path), link)
    return link


@pytest.mark.parametrize("role,out", [
    ("target", lambda t, r: t),
    ("target", lambda t, r: os.fsencode(t)),
    ("target", lambda t, r: other_spelling(t)),
    ("target", lambda t, r: os.path.relpath(t)),
    ("target", lambda t, r: hard_link(t)),
    ("target", lambda t, r: symbolic_link(t)),
    ("reference", lambda t, r: r),
    ("reference", lambda t, r: symbolic_link(r)),
], ids=["same-name", "bytes", "other-spelling", "relative", "hard-link", "symbolic-link",
        "reference", "reference-link"])
@pytest.mark.parametrize("given", ["path", "structure", "linked-path"])
def test_write_moved_never_replaces_an_input(files, role, out, given):
    t, r = files
    if given == "structure":
        source, c = quorel.read(t), quorel.compare(quorel.read(t), quorel.read(r))
    elif given == "linked-path":
        # The target named through a link of its own, the output by its file.
        source = os.path.join(os.path.dirname(t), "via.pdb")
        os.symlink(t, source)
        c = quorel.compare(source, r)
    else:
        source, c = t, quorel.compare(t, r)
    path = out(t, r)
    before = {p: open(p, "rb").read() for p in (t, r)}
    listing = sorted(os.listdir(os.path.dirname(t)))
    with pytest.raises(quorel.Error, match="would replace the " + role):
        c.write_moved(source, path)
    assert {p: open(p, "rb").read() for p in (t, r)} == before
    assert sorted(os.listdir(os.path.dirname(t))) == listing


def test_write_moved_beside_the_inputs_still_writes(files):
    # A new name, and an existing file that is no input, are written.
    t, r = files
    c = quorel.compare(t, r)
    other = os.path.join(os.path.dirname(t), "other.pdb")
    shutil.copy(t, other)
    c.write_moved(t, other)
    c.write_moved(t, t + ".new")
    assert open(other, "rb").read() == open(t + ".new", "rb").read() != open(t, "rb").read()


def test_a_name_that_is_not_utf8_comes_back_as_given(tmp_path):
    d = os.fsencode(str(tmp_path))
    name = os.path.join(d, b"t\xff.pdb")
    shutil.copy(TARGET, name)
    s = quorel.read(name)
    assert os.fsencode(s.path) == name and name.decode(errors="surrogateescape") in repr(s)
    c = quorel.compare(name, REFERENCE)
    assert os.fsencode(c.target) == name
    c.write_moved(s, os.path.join(d, b"m\xfe.pdb"))
    assert os.path.exists(os.path.join(d, b"m\xfe.pdb"))
    with pytest.raises(quorel.Error, match="would replace the target") as info:
        c.write_moved(s, name)
    assert os.fsdecode(name) in str(info.value)
    missing = os.path.join(d, b"no\xfd.pdb")
    with pytest.raises(FileNotFoundError) as info:
        quorel.read(missing)
    assert info.value.errno == errno.ENOENT and os.fsencode(info.value.filename) == missing
