#!/usr/bin/env python3
"""Builds a large target set for the batch's memory benchmark
(bench/run_batch_memory.sh): COUNT hard links to the few hundred
distinct models bench/make_batch_set.py writes, so that a run of 10^5
targets takes no more disk than one of a few hundred.

Usage: python3 bench/make_linked_set.py OUTDIR COUNT [DISTINCT]
       (DISTINCT: the models linked to, default 300, of the 1UBI set)

OUTDIR/models/...          the make_batch_set.py output (made once)
OUTDIR/links-COUNT/DDD/NNNNNN.pdb   the links, 1000 a directory
OUTDIR/links-COUNT.txt     their paths, one a line, for a list on standard input
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    outdir, count = sys.argv[1], int(sys.argv[2])
    distinct = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    models = os.path.join(outdir, "models")
    if not os.path.exists(os.path.join(models, "sets.txt")):
        # Three sets of DISTINCT each; only the 1UBI one is linked.
        subprocess.check_call([sys.executable, os.path.join(HERE, "make_batch_set.py"), models,
                               str(3 * distinct)])
    sources = sorted(os.path.join(models, "set", "ubi", n) for n in os.listdir(os.path.join(models, "set", "ubi")))
    links = os.path.join(outdir, "links-%d" % count)
    paths = []
    for i in range(count):
        path = os.path.join(links, "%03d" % (i // 1000), "%06d.pdb" % i)
        paths.append(path)
        if os.path.exists(path):
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.link(sources[i % len(sources)], path)
    with open(links + ".txt", "w") as f:
        f.write("".join(p + "\n" for p in paths))


if __name__ == "__main__":
    main()
