"""Runs quorel-batch on one shard's target list and puts its three tables in place.

Usage: run_shard.py QUOREL_BATCH THREADS OPTIONS REFERENCE LIST TSV RESIDUES JSON

The list goes to quorel-batch on standard input, so each row's target is the
list line. The tables are written under temporary names in the shard
directory and renamed into place only when quorel-batch ended with status 0
(every target compared) or 1 (some rows failed: still a complete shard).
Status 2 or a signal fails the job with nothing left under the final names,
so a rerun or a retry starts this shard again.
"""

import os
import shlex
import signal
import subprocess
import sys


def main(argv):
    if len(argv) != 9:
        sys.stderr.write(__doc__)
        return 2
    exe, threads, options, reference, listing, tsv, residues, json_path = argv[1:]
    outputs = [tsv, residues, json_path]
    temps = [p + ".part" for p in outputs]
    for p in outputs + temps:
        try:
            os.unlink(p)
        except FileNotFoundError:
            pass
    cmd = shlex.split(exe) + shlex.split(options) + [
        "-j", threads, "--tsv", temps[0], "--residues", temps[1], "--json", temps[2], reference, "-"]
    with open(listing, "rb") as stdin:
        try:
            status = subprocess.call(cmd, stdin=stdin)
        except OSError as e:
            sys.stderr.write(f"cannot run {exe}: {e.strerror}\n")
            status = 2
    if status not in (0, 1):
        for p in temps:
            try:
                os.unlink(p)
            except FileNotFoundError:
                pass
        if status < 0:
            sys.stderr.write(f"quorel-batch ended by signal {signal.Signals(-status).name}\n")
        else:
            sys.stderr.write(f"quorel-batch ended with status {status}\n")
        return 1
    for p in temps:
        if not os.path.isfile(p):
            sys.stderr.write(f"quorel-batch ended with status {status} but wrote no {p}\n")
            return 1
    # The JSON goes last: a shard counts once all three are there.
    for t, p in zip(temps, outputs):
        os.replace(t, p)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
