"""Merges the shards' tables into the bytes one quorel-batch run would write.

Usage: merge.py tsv|jsonl|json OUTPUT SHARD...
       merge.py tsv|jsonl|json OUTPUT --ids FILE PREFIX SUFFIX

The second form takes the shards' ids from FILE, one a line, each shard
being PREFIX ID SUFFIX (shards/ 00001 .json): a command naming thousands of
shards would pass the length the system allows one argument.

tsv, jsonl: the header line (the JSON Lines head) once, every shard's the
same, then every shard's rows in shard order.

json: quorel-batch writes the head
    {"reference":...,\\n"options":{...},\\n"results":[
then each result on its own line, led by "\\n" for the first and ",\\n"
after, and the tail "\\n]}\\n". Every string is escaped, so the first raw
line end followed by "results":[ closes the head. The merged document is
the first shard's head, the shards' results with the later shards' leading
"\\n" turned into ",\\n", and one tail.

Files are copied in blocks (a shard's JSON can be hundreds of MB) into a
temporary name beside OUTPUT, renamed into place at the end: the memory
used does not grow with the number or size of the shards.
"""

import os
import shutil
import sys

_BLOCK = 1 << 20
_HEAD_END = b'\n"results":['
_TAIL = b"\n]}\n"


class MergeError(Exception):
    pass


def _copy_range(src, dst, start, end):
    src.seek(start)
    left = end - start
    while left > 0:
        block = src.read(min(_BLOCK, left))
        if not block:
            raise MergeError(f"{src.name}: shorter than it was")
        dst.write(block)
        left -= len(block)


def merge_tsv(out, shards):
    header = None
    for path in shards:
        with open(path, "rb") as f:
            first = f.readline()
            if not first.endswith(b"\n"):
                raise MergeError(f"{path}: no header line")
            if header is None:
                header = first
                out.write(first)
            elif first != header:
                raise MergeError(f"{path}: its header differs from the first shard's")
            shutil.copyfileobj(f, out, _BLOCK)


def _json_head(f, path):
    """(head bytes, offset where the results start)."""
    buf = b""
    while True:
        block = f.read(1 << 16)
        buf += block
        at = buf.find(_HEAD_END)
        if at >= 0:
            end = at + len(_HEAD_END)
            return buf[:end], end
        if not block:
            raise MergeError(f"{path}: not a quorel-batch JSON document (no results array)")


def merge_json(out, shards):
    head = None
    first_result = True
    for path in shards:
        with open(path, "rb") as f:
            this_head, start = _json_head(f, path)
            size = os.fstat(f.fileno()).st_size
            f.seek(size - len(_TAIL))
            if size < start + len(_TAIL) or f.read(len(_TAIL)) != _TAIL:
                raise MergeError(f"{path}: not a complete quorel-batch JSON document")
            end = size - len(_TAIL)
            if head is None:
                head = this_head
                out.write(head)
            elif this_head != head:
                raise MergeError(f"{path}: its reference or options differ from the first shard's")
            if end == start:
                continue  # no results in this shard
            f.seek(start)
            if f.read(2) != b"\n{":
                raise MergeError(f"{path}: unexpected text after the results array opens")
            if not first_result:
                out.write(b",")
            first_result = False
            _copy_range(f, out, start, end)
    out.write(_TAIL)


def main(argv):
    if len(argv) < 4 or argv[1] not in ("tsv", "jsonl", "json"):
        sys.stderr.write(__doc__)
        return 2
    kind, output, shards = argv[1], argv[2], argv[3:]
    if shards[0] == "--ids":
        if len(shards) != 4:
            sys.stderr.write(__doc__)
            return 2
        prefix, suffix = shards[2], shards[3]
        try:
            with open(shards[1]) as f:
                shards = [prefix + line.strip() + suffix for line in f if line.strip()]
        except OSError as e:
            sys.stderr.write(f"merge: {e}\n")
            return 1
    temp = os.path.join(os.path.dirname(output) or ".", "." + os.path.basename(output) + ".part")
    try:
        with open(temp, "wb") as out:
            (merge_json if kind == "json" else merge_tsv)(out, shards)
        os.replace(temp, output)
    except (MergeError, OSError) as e:
        try:
            os.unlink(temp)
        except FileNotFoundError:
            pass
        sys.stderr.write(f"merge: {e}\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
