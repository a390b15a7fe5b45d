"""compare_many: the same results on 4 threads as on 1, in input order."""

import numpy as np

import quorel
from conftest import data, example


def summary(c):
    return (c.target, c.model, c.ok, c.error, c.rmsd, c.aligned, c.fitted_atoms, c.mutation_list,
            None if c.rotation is None else c.rotation.tobytes(),
            None if c.translation is None else c.translation.tobytes(),
            c.residues["rmsd"].tobytes(), c.residues["heavy_rmsd"].tobytes(), tuple(c.warnings))


def test_four_threads_equal_one(tmp_path):
    missing = str(tmp_path / "gone.pdb")
    structure = quorel.read(data("1hpv.pdb"))
    targets = [example("target.pdb"), data("1hpv.pdb"), missing, data("ubi_cut.pdb"), structure,
               data("ubi_cut.cif")] * 4
    one = quorel.compare_many(targets, example("reference.pdb"), threads=1, fit="heavy")
    four = quorel.compare_many(targets, example("reference.pdb"), threads=4, fit="heavy")
    assert [summary(c) for c in one] == [summary(c) for c in four]
    assert [c.target for c in four] == [t if isinstance(t, str) else t.path for t in targets]
    assert four[0].ok and not four[2].ok and "gone.pdb" in four[2].error
    single = quorel.compare(example("target.pdb"), example("reference.pdb"), fit="heavy")
    assert summary(single) == summary(four[6])


def test_models_all_gives_one_list_per_target(tmp_path):
    from conftest import write_models
    path = str(tmp_path / "m.pdb")
    write_models(path, example("target.pdb"), [1, 2])
    results = quorel.compare_many([path, example("target.pdb")], example("reference.pdb"), threads=2, models="all")
    assert [len(r) for r in results] == [2, 1]
    assert [c.model for c in results[0]] == [1, 2]
    assert np.isclose(results[0][0].rmsd, results[0][1].rmsd)
