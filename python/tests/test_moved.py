"""Moved coordinates and moved files."""

import gzip
import os
import subprocess

import numpy as np
import pytest

import quorel
from conftest import BATCH, data, example


@pytest.mark.parametrize("target,reference,chains", [
    (example("target.pdb"), example("reference.pdb"), None),
    (data("ubi_cut.cif"), data("ubi_cut.pdb"), None),
])
def test_write_moved_equals_batch_file_and_moved(batch_program, tmp_path, target, reference, chains):
    t = quorel.read(target)
    c = quorel.compare(t, reference, chains=chains)
    out = tmp_path / ("moved" + os.path.splitext(target)[1])
    c.write_moved(t, str(out))

    # Byte for byte what quorel-batch -o writes.
    subprocess.run([BATCH, "-q", "--tsv", os.devnull, "-o", str(tmp_path / "batch"), reference, target], check=True)
    assert out.read_bytes() == (tmp_path / "batch" / os.path.basename(target)).read_bytes()

    # Reading it back gives moved(), to the file's decimals; the motion is R x + t.
    moved = c.moved(t)
    assert moved.shape == t.coordinates.shape and moved.dtype == np.float64
    np.testing.assert_allclose(moved, t.coordinates @ c.rotation.T + c.translation, atol=1e-9)
    back = quorel.read(str(out)).coordinates
    assert np.abs(back - moved).max() <= 0.0005 + 1e-6

    # Everything but the coordinate columns is kept.
    if target.endswith(".pdb"):
        for a, b in zip(open(target), open(out)):
            assert a[:30] == b[:30] and a[54:] == b[54:]

    # A .gz name is written compressed; the other arguments take paths too.
    gz = tmp_path / "moved.gz"
    c.write_moved(target, gz)
    assert gzip.decompress(gz.read_bytes()) == out.read_bytes()


def test_write_moved_of_one_model_holds_it_alone(batch_program, tmp_path):
    # As quorel-batch writes them: under models="all" each comparison's file
    # holds its model alone; a first-model comparison writes the whole file.
    nmr = data("1LCD.pdb.gz")
    for models in ("all", "first"):
        subprocess.run([BATCH, "-q", "--tsv", os.devnull, "--models", models, "-o", str(tmp_path / models),
                        nmr, nmr], check=True)
    found = quorel.compare(nmr, nmr, models="all")
    assert [c.model for c in found] == [1, 2, 3]
    for c in found:
        c.write_moved(nmr, tmp_path / "m.pdb")
        batch = gzip.decompress((tmp_path / "all" / ("1LCD.model%d.pdb.gz" % c.model)).read_bytes())
        assert (tmp_path / "m.pdb").read_bytes() == batch
    quorel.compare(nmr, nmr).write_moved(nmr, tmp_path / "m.pdb")
    assert (tmp_path / "m.pdb").read_bytes() == gzip.decompress((tmp_path / "first" / "1LCD.pdb.gz").read_bytes())
    # A model read on its own is compared, and written, alone.
    quorel.compare(quorel.read(nmr, models=2), nmr).write_moved(nmr, tmp_path / "m.pdb")
    assert (tmp_path / "m.pdb").read_bytes() == gzip.decompress((tmp_path / "all" / "1LCD.model2.pdb.gz").read_bytes())


def test_write_moved_failure_leaves_nothing(tmp_path):
    t = quorel.read(example("target.pdb"))
    c = quorel.compare(t, example("reference.pdb"))
    with pytest.raises(FileNotFoundError):
        c.write_moved(t, str(tmp_path / "no" / "such" / "dir.pdb"))
    with pytest.raises(IsADirectoryError):
        c.write_moved(t, str(tmp_path))
    assert os.listdir(tmp_path) == []
    failed = quorel.compare(data("pdb1ubi.pdb"), example("reference.pdb"))
    assert failed.failure == "identity"
    with pytest.raises(quorel.Error, match="no motion"):
        failed.moved(t)
