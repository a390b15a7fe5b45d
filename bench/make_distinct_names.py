#!/usr/bin/env python3
"""Writes a PDB file of N ATOM lines, each with a residue name of its own
(none known to the dictionary): the shape that makes a reader's lookup of
residue names show whether it is linear in the lines.

    make_distinct_names.py OUT.pdb [N]        (default N = 1000000)

Time it with build/bin/pdbio_bench OUT.pdb or a whole run of bin/Quorel.
"""
import itertools
import string
import sys


def main():
    out, n = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    chars = string.ascii_uppercase + string.digits
    with open(out, "w") as f:
        for i, combo in enumerate(itertools.product(chars, repeat=4)):
            if i >= n:
                break
            f.write("ATOM  %5d  CA  %-4s A%4d    %8.3f%8.3f%8.3f\n"
                    % (i % 100000, "".join(combo), i % 10000, 1.0, 2.0, 3.0))


if __name__ == "__main__":
    main()
