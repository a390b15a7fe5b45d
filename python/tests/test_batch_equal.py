"""The module's figures equal quorel-batch's JSON for the same pairs and options."""

import math
import os

import numpy as np
import pytest

import quorel
from conftest import data, example, run_batch, write_models

FLOAT = ("rmsd", "identity")
COUNTS = ("aligned", "fitted_atoms", "target_residues", "reference_residues", "error", "mutation_list")
RESIDUE_TEXT = ("ref_chain", "ref_name", "target_chain", "target_name")


def same_number(a, b):
    """JSON null stands for a missing figure, NaN in a table."""
    if b is None:
        return a is None or (isinstance(a, float) and math.isnan(a))
    return a == b


def check_result(c, j):
    assert c.target == j["target"]
    assert c.model == j["model"]
    assert ("ok" if c.ok else "error") == j["status"]
    for key in FLOAT + COUNTS:
        assert same_number(getattr(c, key), j[key]), key
    # The pruned fit's figures: keys of a run with it, None without.
    for key in ("pruned_rmsd", "pruned_pairs", "rmsd_all"):
        assert same_number(getattr(c, key), j.get(key)), key
    assert (len(c.mutations) if c.aligned is not None else None) == j["mutation_count"]
    if j["rotation"] is None:
        assert c.rotation is None and c.translation is None
    else:
        assert c.rotation.tolist() == j["rotation"]
        assert c.translation.tolist() == j["translation"]
    assert len(c.mutations) == len(j["mutations"])
    for m, jm in zip(c.mutations, j["mutations"]):
        assert m.notation == jm["notation"]
        for side in ("reference", "target"):
            r = getattr(m, side)
            assert {"chain": r.chain, "number": r.number, "icode": r.icode, "name": r.name} == jm[side]
        assert same_number(m.local_rmsd, jm["local_rmsd"])
        assert same_number(m.window_rmsd, jm["window_rmsd"])
        assert m.window_shifted == jm["window_shifted"]
    table = c.residues
    assert len(table["rmsd"]) == len(j["residues"])
    for i, jr in enumerate(j["residues"]):
        for key in RESIDUE_TEXT:
            assert table[key][i] == jr[key], (i, key)
        # The JSON writes number and insertion code as one text ("27B").
        for side in ("ref", "target"):
            number, icode = table[side + "_number"][i], table[side + "_icode"][i]
            if jr[side + "_number"] is None:
                assert number == quorel.NO_NUMBER and icode is None, (i, side)
            else:
                assert "%d%s" % (number, icode) == jr[side + "_number"], (i, side)
        assert bool(table["mutated"][i]) == jr["mutated"]
        for key in ("atoms", "rmsd", "ca_deviation", "heavy_rmsd"):
            value = table[key][i].item()
            if key == "atoms" and jr[key] is None:
                continue
            assert same_number(value, jr[key]), (i, key)
        pruned = table["pruned"][i].item()
        assert math.isnan(pruned) if jr.get("pruned") is None else pruned == float(jr["pruned"]), i
    assert c.warnings == j["warnings"]


# (target, reference, options as keywords, the same as command-line arguments)
CASES = [
    (example("target.pdb"), example("reference.pdb"), {}, []),
    (example("target.pdb"), example("reference.pdb"),
     {"fit": "heavy", "exclude_mutated": True, "window": 8}, ["--fit", "heavy", "--exclude-mutated", "--window", "8"]),
    (data("1hpv.pdb"), data("1hpv.pdb"), {"chains": {"B": "A"}, "fit": "ca"}, ["--chains", "B=A", "--fit", "ca"]),
    (data("ubi_cut.cif"), data("pdb1ubi.pdb"), {"fit": "first4", "aliases": False}, ["--fit", "first4", "--no-aliases"]),
    (data("pdb3o21.pdb"), data("pdb3o21.pdb"), {}, []),  # several chains paired by name
    # A phosphoserine read as SER, and as written without aliases.
    (data("ubi_sep.pdb"), data("pdb1ubi.pdb"), {"fit": "heavy"}, ["--fit", "heavy"]),
    (data("ubi_sep.pdb"), data("pdb1ubi.pdb"), {"aliases": False}, ["--no-aliases"]),
    (data("1hpv.pdb"), example("reference.pdb"), {}, []),  # chains A, B against A: no pairing, the row fails
    # The pruned fit: its motion and deviations, some pairs dropped; and
    # a cutoff no three pairs meet, whose row fails.
    (example("target.pdb"), example("reference.pdb"), {"prune": 0.2}, ["--prune", "0.2"]),
    (example("target.pdb"), example("reference.pdb"), {"prune": True, "fit": "ca"}, ["--prune", "--fit", "ca"]),
    (example("target.pdb"), example("reference.pdb"), {"prune": 0.01}, ["--prune=0.01"]),
]


@pytest.mark.parametrize("target,reference,options,args", CASES)
def test_compare_equals_batch_json(batch_program, tmp_path, target, reference, options, args):
    doc = run_batch(args + [reference, target], tmp_path)
    (j,) = doc["results"]
    check_result(quorel.compare(target, reference, **options), j)
    # The same with structures read beforehand.
    aliases = options.get("aliases", True)
    t, r = quorel.read(target, aliases=aliases), quorel.read(reference, aliases=aliases)
    check_result(quorel.compare(t, r, **options), j)


def test_models_all_and_ref_model_equal_batch(batch_program, tmp_path):
    target = str(tmp_path / "models.pdb")
    write_models(target, example("target.pdb"), [1, 2, 5])
    reference = str(tmp_path / "refmodels.pdb")
    write_models(reference, example("reference.pdb"), [3, 4])
    doc = run_batch(["--models", "all", "--ref-model", "4", reference, target], tmp_path)
    results = quorel.compare(target, reference, models="all", ref_model=4)
    assert [c.model for c in results] == [1, 2, 5]
    assert len(doc["results"]) == 3
    for c, j in zip(results, doc["results"]):
        check_result(c, j)
    # Each model's motion removes that model's shift (x + serial onto x + 4).
    assert results[0].translation[0] != results[2].translation[0]


def test_compare_many_equals_batch_with_failures(batch_program, tmp_path):
    junk = tmp_path / "junk.pdb"
    junk.write_bytes(b"\x00\x01 not a structure\n")
    missing = str(tmp_path / "missing.pdb")
    targets = [example("target.pdb"), str(junk), data("ubi_cut.pdb"), missing, data("1hpv.pdb")]
    doc = run_batch(["-j", "2", example("reference.pdb")] + targets, tmp_path)
    results = quorel.compare_many(targets, example("reference.pdb"), threads=2)
    assert len(results) == len(doc["results"]) == len(targets)
    for c, j in zip(results, doc["results"]):
        check_result(c, j)
    assert not results[1].ok and "neither PDB nor mmCIF" in results[1].error
    assert not results[3].ok and "No such file" in results[3].error


def test_tm_and_gdt_scores_equal_batch_and_are_none_unless_asked(batch_program, tmp_path):
    target, reference = data("ubi_del31_32.pdb"), data("pdb1ubi.pdb")
    scores = ("tm_score", "tm_score_target", "gdt_ts", "gdt_ha")
    (j,) = run_batch(["--scores", "tm,gdt", reference, target], tmp_path)["results"]
    c = quorel.compare(target, reference, scores=["tm", "gdt"])
    for key in scores:
        assert getattr(c, key) == j[key], key
    # 74 of the 76 reference residues are paired, all of the target's.
    assert c.tm_score == pytest.approx(74 / 76)
    assert c.tm_score_target == pytest.approx(1.0)
    assert c.gdt_ts == c.gdt_ha == pytest.approx(100 * 74 / 76)
    only_tm = quorel.compare(target, reference, scores="tm")
    assert only_tm.tm_score == c.tm_score and only_tm.gdt_ts is None
    plain = quorel.compare(target, reference)
    assert all(getattr(plain, key) is None for key in scores)
