"""lDDT through Python: the figures quorel-batch writes, the per-residue
column, each mutation's environment, and nothing unless asked."""

import math

import numpy as np

import quorel
from conftest import example, run_batch

TARGET, REFERENCE = example("target.pdb"), example("reference.pdb")


def test_scores_match_the_batch_and_are_absent_unless_asked(batch_program, tmp_path):
    c = quorel.compare(TARGET, REFERENCE, scores="lddt", threshold=0.1)
    [r] = run_batch(["--scores", "lddt", "--threshold", "0.1", REFERENCE, TARGET], tmp_path)["results"]
    assert c.lddt == r["lddt"] and c.lddt_ca == r["lddt_ca"]
    assert 0 < c.lddt < 1 and 0 < c.lddt_ca <= 1
    per_residue = c.residues["lddt"]
    assert per_residue.dtype == np.float64 and len(per_residue) == len(r["residues"])
    for mine, theirs in zip(per_residue, r["residues"]):
        assert (math.isnan(mine) and theirs["lddt"] is None) or mine == theirs["lddt"]
    [m] = c.mutations
    [rm] = r["mutations"]
    assert (m.env_residues, m.env_lddt, m.env_above) == (rm["env_residues"], rm["env_lddt"], rm["env_above"])
    assert m.env_residues > 0 and 0 < m.env_lddt <= 1
    # Every environment residue beyond the threshold, by name; none past a
    # threshold no residue reaches.
    assert m.env_above and all(a.startswith("A:") for a in m.env_above)
    assert quorel.compare(TARGET, REFERENCE, scores=["lddt"], threshold=1e6).mutations[0].env_above == []

    plain = quorel.compare(TARGET, REFERENCE)
    assert plain.lddt is None and plain.lddt_ca is None
    assert np.isnan(plain.residues["lddt"]).all()
    assert plain.mutations[0].env_residues is None and plain.mutations[0].env_above == []
    assert quorel.compare(TARGET, REFERENCE, scores="none").lddt is None
