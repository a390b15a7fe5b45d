#!/usr/bin/env python3
"""Writes a quorel-batch JSON document (or its JSON Lines form) holding
one result with RESIDUES per-residue entries, in the bytes quorel-batch
writes, for the --report-from benchmark (bench/run_report_from.sh).

Usage: python3 bench/make_long_result.py OUT RESIDUES [--jsonl]

The result is one chain pair of alanines numbered from 1, a mutation
every 1000 residues and figures drawn from a fixed seed, so the output is
the same on every run. Only the Python standard library is used.
"""

import random
import sys


def number(x):
    return "%.17g" % x


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out, count = sys.argv[1], int(sys.argv[2])
    lines = "--jsonl" in sys.argv[3:]
    rng = random.Random(7)
    options = ('{"chains":[],"models":"first","ref_model":null,"fit":"backbone",'
               '"exclude_mutated":false,"window":16,"aliases":true}')
    mutated = set(range(500, count, 1000))
    notations = ["A:A%dG" % (i + 1) for i in sorted(mutated)]
    with open(out, "w") as f:
        if lines:
            f.write('{"reference":"ref.pdb","options":%s}\n' % options)
        else:
            f.write('{"reference":"ref.pdb",\n"options":%s,\n"results":[\n' % options)
        f.write('{"target":"long.pdb","model":1,"status":"ok","aligned":%d,"identity":%s,'
                '"mutation_count":%d,"fitted_atoms":%d,"rmsd":%s,"mutation_list":[%s],'
                '"error":null,"target_residues":%d,"reference_residues":%d,'
                '"rotation":[[1,0,0],[0,1,0],[0,0,1]],"translation":[0.5,-1.25,2],"mutations":[%s],'
                '"residues":[' % (
                    count, number((count - len(mutated)) / count), len(mutated), 4 * count,
                    number(rng.uniform(0.5, 2)), ",".join('"%s"' % n for n in notations), count,
                    count, ",".join(
                        '{"notation":"%s","reference":{"chain":"A","number":%d,"icode":"","name":"ALA"},'
                        '"target":{"chain":"A","number":%d,"icode":"","name":"GLY"},"local_rmsd":%s,'
                        '"window_rmsd":%s,"window_shifted":false}' % (
                            n, i + 1, i + 1, number(rng.uniform(0, 2)), number(rng.uniform(0, 2)))
                        for n, i in zip(notations, sorted(mutated)))))
        sep = "" if lines else "\n"
        for i in range(count):
            m = i in mutated
            f.write('%s{"ref_chain":"A","ref_number":"%d","ref_name":"ALA","target_chain":"A",'
                    '"target_number":"%d","target_name":"%s","mutated":%s,"atoms":4,"rmsd":%s,'
                    '"ca_deviation":%s,"heavy_rmsd":%s}' % (
                        ("," if i else "") + sep, i + 1, i + 1, "GLY" if m else "ALA",
                        "true" if m else "false", number(rng.uniform(0, 3)), number(rng.uniform(0, 3)),
                        number(rng.uniform(0, 3))))
        f.write('],"warnings":[]}\n' if lines else '],"warnings":[]}\n]}\n')


if __name__ == "__main__":
    main()
