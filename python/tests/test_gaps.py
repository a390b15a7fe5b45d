"""Insertions, deletions, unmodelled and modified residues as the module
gives them, and the same as quorel-batch's JSON."""

import quorel
from conftest import data, run_batch

UBI = data("pdb1ubi.pdb")


def test_deletion_mutant_and_its_columns(tmp_path):
    c = quorel.compare(data("ubi_del31_32.pdb"), UBI)
    assert (c.deletions, c.insertions) == (2, 0)
    assert c.indel_list == ["A:Q31_D32del"]
    assert c.indels == [{"notation": "A:Q31_D32del", "kind": "deletion", "deleted": 2, "inserted": 0}]
    status = list(c.residues["status"])
    assert status.count("deleted") == 2 and status.count("paired") == len(status) - 2
    deleted = [int(n) for n, s in zip(c.residues["ref_number"], status) if s == "deleted"]
    assert deleted == [31, 32]
    # Reversed, the reference lacks them: an insertion between I30 and K33.
    assert quorel.compare(UBI, data("ubi_del31_32.pdb")).indel_list == ["A:I30_K33insQD"]

    [doc] = run_batch([UBI, data("ubi_del31_32.pdb")], tmp_path)["results"]
    assert doc["indel_list"] == c.indel_list and doc["deletions"] == c.deletions
    assert [r["status"] for r in doc["residues"]] == status


def test_unmodelled_and_modified_residues():
    # Both files declare residues 1-8 and list 3, 4, 7 and 8 as unmodelled.
    c = quorel.compare(data("ubi_declared.pdb"), data("ubi_declared.cif"))
    assert c.unmodelled == 8 and c.deletions == 0 and c.c_term_missing == 0
    assert c.unmodelled_list == ["target:A:I3_F4", "target:A:T7_L8", "ref:A:I3_F4", "ref:A:T7_L8"]
    rows = [(s, t, r) for s, t, r in zip(c.residues["status"], c.residues["target_index"],
                                         c.residues["target_number"]) if s == "unmodelled"]
    assert [(t, int(n)) for _, t, n in rows] == [(-1, 3), (-1, 4), (-1, 7), (-1, 8)]

    m = quorel.compare(data("ubi_sep.pdb"), UBI)
    assert m.modifications == 1 and m.modification_list == ["A:S20(SEP)"]
    assert m.mutation_list == [] and m.c_term_missing == 46
    modified = [x for x in m.residues["target_modified"] if x is not None]
    assert modified == ["SEP"]
