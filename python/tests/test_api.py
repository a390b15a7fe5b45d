"""The public calls' shape: argument order, the version, chain pairings
in each form, the residue table's numbers."""

import os
import re
import subprocess

import numpy as np
import pytest

import quorel
from conftest import BATCH, REPO, data, example

TARGET, REFERENCE = example("target.pdb"), example("reference.pdb")


def test_compare_many_takes_targets_then_reference():
    expected = quorel.compare(TARGET, REFERENCE)
    assert expected.mutation_list == ["A:I50A"]
    for call in (lambda: quorel.compare_many([TARGET], REFERENCE),
                 lambda: quorel.compare_many([TARGET], reference=REFERENCE),
                 lambda: quorel.compare_many(reference=REFERENCE, targets=[TARGET])):
        [c] = call()
        assert c.target == TARGET and c.mutation_list == expected.mutation_list and c.rmsd == expected.rmsd
    # The old order, reference first, would reverse every notation: refused.
    for targets in ([TARGET], (TARGET,), iter([TARGET])):
        with pytest.raises(TypeError, match=re.escape("(the targets come first: compare_many(targets, reference))")):
            quorel.compare_many(REFERENCE, targets)


def test_version_is_the_projects():
    with open(os.path.join(REPO, "CMakeLists.txt"), encoding="utf-8") as f:
        declared = re.search(r"project\(Quorel VERSION ([0-9.]+)", f.read()).group(1)
    assert quorel.__version__ == declared
    if os.access(BATCH, os.X_OK):
        out = subprocess.run([BATCH, "--version"], capture_output=True, text=True, check=True).stdout
        assert out.split()[-1] == quorel.__version__


def test_chains_as_dict_text_or_pairs():
    # 1hpv's chains A and B: B against A, and both crossed.
    path = data("1hpv.pdb")
    forms = [
        ({"B": "A"}, "B=A", [("B", "A")], [["B", "A"]], (("B", "A"),)),
        ({"A": "B", "B": "A"}, "A=B,B=A", [("A", "B"), ("B", "A")]),
    ]
    for same in forms:
        results = [quorel.compare(path, path, chains=c) for c in same]
        assert all(r.ok for r in results)
        for r in results[1:]:
            assert (r.rmsd, r.aligned, r.mutation_list) == (results[0].rmsd, results[0].aligned,
                                                           results[0].mutation_list)
        [many] = quorel.compare_many([path], path, chains=same[1])
        assert many.rmsd == results[0].rmsd


@pytest.mark.parametrize("chains,message", [
    ("B", "'B' is not TARGET=REFERENCE"),
    ("B=A,", "'' is not TARGET=REFERENCE"),
    ("=A", "'=A' is not TARGET=REFERENCE"),
    ("B=A=C", "'B=A=C' is not TARGET=REFERENCE"),
    ("B=A,B=C", "target chain 'B' is paired twice"),
    ({"B": "A", "C": "A"}, "reference chain 'A' is paired twice"),
    ([("B", "A"), ("B", "C")], "target chain 'B' is paired twice"),
    (["BA"], "item 0 \\('BA'\\) is not a \\(target, reference\\) pair"),
    ([("B", "A"), ("C",)], "item 1 .* is not a \\(target, reference\\) pair"),
    ({"B": ""}, "'B=' is not TARGET=REFERENCE"),
])
def test_malformed_chains_are_value_errors(chains, message):
    with pytest.raises(ValueError, match="^chains: " + message):
        quorel.compare(TARGET, REFERENCE, chains=chains)


def test_chain_names_must_be_text():
    for chains in ({"B": 1}, [("B", None)], {2: "A"}):
        with pytest.raises(TypeError, match="^compare\\(\\): chains: a (target|reference) chain must be str"):
            quorel.compare(TARGET, REFERENCE, chains=chains)


def test_residue_numbers_are_integers_with_insertion_codes_apart(tmp_path):
    # The target with residue 10 renumbered 9A and residue 20 left out.
    lines = []
    for line in open(TARGET):
        if line.startswith("ATOM"):
            number = int(line[22:26])
            if number == 20:
                continue
            if number == 10:
                line = line[:22] + "   9A" + line[27:]
        lines.append(line)
    target = tmp_path / "t.pdb"
    target.write_text("".join(lines))
    table = quorel.compare(str(target), REFERENCE).residues
    assert table["ref_number"].dtype == np.int32 and table["target_number"].dtype == np.int32
    ref_rows = {int(n): i for i, n in enumerate(table["ref_number"]) if n != quorel.NO_NUMBER}
    row = ref_rows[10]
    assert (table["target_number"][row], table["target_icode"][row], table["ref_icode"][row]) == (9, "A", "")
    gap = ref_rows[20]
    assert table["target_index"][gap] == -1
    assert table["target_number"][gap] == quorel.NO_NUMBER == np.iinfo(np.int32).min
    assert table["target_icode"][gap] is None and table["target_chain"][gap] is None
    assert table["ref_icode"][gap] == ""


def test_prune_takes_true_a_cutoff_or_none():
    plain = quorel.compare(TARGET, REFERENCE)
    assert plain.pruned_rmsd is None and plain.pruned_pairs is None and plain.rmsd_all is None
    assert np.isnan(plain.residues["pruned"]).all()
    default = quorel.compare(TARGET, REFERENCE, prune=True)
    assert default.pruned_rmsd == quorel.compare(TARGET, REFERENCE, prune=2.0).pruned_rmsd
    tight = quorel.compare(TARGET, REFERENCE, prune=0.2)
    # rmsd stays the plain fit's; the motion is the pruned fit's.
    assert tight.rmsd == plain.rmsd and tight.pruned_rmsd < plain.rmsd
    assert not np.array_equal(tight.rotation, plain.rotation)
    dropped = tight.residues["pruned"] == 1
    assert dropped.sum() == len(plain.residues["pruned"]) - tight.pruned_pairs
    assert quorel.compare(TARGET, REFERENCE, prune=False).pruned_rmsd is None
    failed = quorel.compare(TARGET, REFERENCE, prune=0.01)
    assert not failed.ok and failed.failure == "prune" and "fewer than 3" in failed.error
    for bad in (0, -1.0, float("nan")):
        with pytest.raises(quorel.Error, match="prune"):
            quorel.compare(TARGET, REFERENCE, prune=bad)
    with pytest.raises(TypeError, match="prune"):
        quorel.compare(TARGET, REFERENCE, prune="2")
