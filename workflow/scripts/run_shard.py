"""Runs quorel-batch on one shard's target list and puts its outputs in place.

Usage: run_shard.py --exe QUOREL_BATCH --threads N --options OPTIONS
                    --reference REFERENCE --list LIST --summary TSV
                    [--residues TSV] [--json JSON] [--jsonl JSONL]
                    [--moved DIR --names FILE]

The list goes to quorel-batch on standard input, so each row's target is the
list line. The outputs are written under temporary names in the shard
directory and renamed into place only when quorel-batch ended with status 0
(every target compared) or 1 (some rows failed: still a complete shard).
Status 2 or a signal fails the job with nothing left under the final names,
so a rerun or a retry starts this shard again. With --moved, the moved files
go straight into DIR under the names the name list gives (quorel-batch
writes each whole or not at all); a rerun replaces them.
"""

import argparse
import os
import shlex
import signal
import subprocess
import sys

# quorel-batch's option for each output, in the order they are renamed:
# the summary goes last, so a shard counts once all are there.
_OPTIONS = {"residues": "--residues", "json": "--json", "jsonl": "--jsonl", "summary": "--tsv"}


def _unlink(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__)
    for name in ("exe", "threads", "options", "reference", "list", "summary"):
        parser.add_argument("--" + name, required=True)
    for name in ("residues", "json", "jsonl", "moved", "names"):
        parser.add_argument("--" + name)
    args = parser.parse_args(argv[1:])
    if (args.moved is None) != (args.names is None):
        parser.error("--moved and --names go together")
    outputs = {k: getattr(args, k) for k in _OPTIONS if getattr(args, k)}
    temps = {k: p + ".part" for k, p in outputs.items()}
    for k in outputs:
        _unlink(outputs[k])
        _unlink(temps[k])
    cmd = shlex.split(args.exe) + shlex.split(args.options) + ["-j", args.threads]
    for k, t in temps.items():
        cmd += [_OPTIONS[k], t]
    if args.moved:
        cmd += ["-o", args.moved, "--name-list", args.names]
    cmd += [args.reference, "-"]
    with open(args.list, "rb") as stdin:
        try:
            status = subprocess.call(cmd, stdin=stdin)
        except OSError as e:
            sys.stderr.write(f"cannot run {args.exe}: {e.strerror}\n")
            status = 2
    if status not in (0, 1):
        for t in temps.values():
            _unlink(t)
        if status < 0:
            sys.stderr.write(f"quorel-batch ended by signal {signal.Signals(-status).name}\n")
        else:
            sys.stderr.write(f"quorel-batch ended with status {status}\n")
        return 1
    for t in temps.values():
        if not os.path.isfile(t):
            sys.stderr.write(f"quorel-batch ended with status {status} but wrote no {t}\n")
            return 1
    for k in outputs:
        os.replace(temps[k], outputs[k])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
