#!/usr/bin/python3
"""Two or more quorel-batch builds timed in alternation on a busy machine:

  alternate_batch.py [--peer] SET_DIR ROUNDS BATCH [BATCH...]

Each round runs every command once over all sets of SET_DIR (the
directory bench/make_batch_set.py writes: sets.txt, ref/, set/), as
`BATCH -j 1 -q -o DIR --tsv FILE REF SET`, into a fresh directory, in
the order given and in the reverse order every other round; the first
round is a warm-up. With --peer, bench/peer_batch_gemmi.py runs in every
round too (needs Debian's python3-gemmi), and the peer's time over each
build's is given round by round. Prints, per command, the median, least
and most of the wall-clock time and of the CPU time (user and system of
its processes) over the rounds, and each one's median over the first's.

Alternation puts every command through the same swings of the machine's
load; hyperfine (bench/run_batch.sh) runs one command's repetitions one
after another instead.
"""

import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    args = sys.argv[1:]
    peer = "--peer" in args
    args = [a for a in args if a != "--peer"]
    if len(args) < 3:
        sys.exit("usage: alternate_batch.py [--peer] SET_DIR ROUNDS BATCH [BATCH...]")
    setdir, rounds, builds = args[0], int(args[1]), args[2:]
    with open(os.path.join(setdir, "sets.txt")) as f:
        sets = [line.split()[0] for line in f if line.strip()]
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peer_batch_gemmi.py")
    out = tempfile.mkdtemp()

    def batch(path):
        for name in sets:
            subprocess.run([path, "-j", "1", "-q", "-o", os.path.join(out, name), "--tsv",
                            os.path.join(out, name + ".tsv"), os.path.join(setdir, "ref", name + ".pdb"),
                            os.path.join(setdir, "set", name)], check=True)

    def gemmi():
        for name in sets:
            with open(os.path.join(out, name + ".peer.tsv"), "w") as f:
                subprocess.run(["/usr/bin/python3", script, os.path.join(setdir, "ref", name + ".pdb"),
                                os.path.join(setdir, "set", name), os.path.join(out, name)], check=True, stdout=f)

    commands = [(b, lambda b=b: batch(b)) for b in builds]
    if peer:
        commands.append(("gemmi-py", gemmi))
    wall = {name: [] for name, _ in commands}
    cpu = {name: [] for name, _ in commands}
    try:
        for r in range(rounds + 1):
            for name, run in commands if r % 2 == 0 else commands[::-1]:
                shutil.rmtree(out)
                os.makedirs(out)
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                start = time.perf_counter()
                run()
                took = time.perf_counter() - start
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                if r > 0:
                    wall[name].append(took)
                    cpu[name].append(after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
    finally:
        shutil.rmtree(out, ignore_errors=True)
    first = builds[0]
    for name, _ in commands:
        w, c = wall[name], cpu[name]
        print("%s: wall %.3f s (%.3f-%.3f) %.3f of the first; cpu %.3f s (%.3f-%.3f) %.3f of the first" % (
            name, statistics.median(w), min(w), max(w), statistics.median(w) / statistics.median(wall[first]),
            statistics.median(c), min(c), max(c), statistics.median(c) / statistics.median(cpu[first])))
    if peer:
        for b in builds:
            ratios = [g / t for g, t in zip(wall["gemmi-py"], wall[b])]
            print("gemmi-py / %s by round: %s; median %.1f" % (
                b, " ".join("%.1f" % x for x in ratios), statistics.median(ratios)))


if __name__ == "__main__":
    main()
