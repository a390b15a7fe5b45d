"""Target listing and checks of the settings for the cluster workflow.

The shards must concatenate to exactly the rows one quorel-batch run would
print, so the listing here follows quorel-batch's own discovery: directories
are searched recursively for structure names (letter case ignored, also
gzipped) in byte order of the full path, links to files count, links to
directories are not followed; list files are read line by line with blank
lines skipped and one final CR dropped.
"""

import glob
import os
import shlex
import shutil
import signal
import stat
import subprocess

_EXTENSIONS = (".pdb", ".ent", ".cif", ".mmcif")


class TargetError(Exception):
    pass


def is_structure_name(name):
    low = name.lower()
    for ext in _EXTENSIONS:
        for suffix in (ext, ext + ".gz"):
            if low.endswith(suffix) and len(name) > len(suffix):
                return True
    return False


def _join(directory, name):
    return directory + name if directory.endswith("/") else directory + "/" + name


def _walk(root, relative, visited, found, warnings):
    directory = _join(root, relative) if relative else root
    try:
        names = [e.name for e in os.scandir(directory)]
    except OSError as e:
        warnings.append(f"{directory}: cannot read the directory: {e.strerror}")
        return
    for name in names:
        rel = relative + "/" + name if relative else name
        full = _join(root, rel)
        try:
            st = os.lstat(full)
        except OSError:
            continue
        if stat.S_ISDIR(st.st_mode):
            key = (st.st_dev, st.st_ino)
            if key not in visited:
                visited.add(key)
                _walk(root, rel, visited, found, warnings)
            continue
        if not is_structure_name(name):
            continue
        if stat.S_ISLNK(st.st_mode):
            try:
                if not stat.S_ISREG(os.stat(full).st_mode):
                    continue
            except OSError:
                continue
        elif not stat.S_ISREG(st.st_mode):
            continue
        found.append(rel)


def base_name(path):
    """The name quorel-batch -o gives a file argument or a list line."""
    p = path
    while len(p) > 1 and p.endswith("/"):
        p = p[:-1]
    return p[p.rfind("/") + 1:]


def directory_targets(directory, warnings):
    """(path, name) of each file quorel-batch finds in the directory; the name is its path below it."""
    st = os.stat(directory)
    found = []
    _walk(directory, "", {(st.st_dev, st.st_ino)}, found, warnings)
    found.sort(key=os.fsencode)
    return [(_join(directory, rel), rel) for rel in found]


def list_file_targets(path):
    """The lines of a list file as quorel-batch reads a '-' list."""
    with open(path, "rb") as f:
        data = f.read()
    out = []
    for line in data.split(b"\n"):
        if line.endswith(b"\r"):
            line = line[:-1]
        if not line.strip(b" \t"):
            continue
        out.append(os.fsdecode(line))
    return out


def _argument_targets(arg, warnings):
    """What one quorel-batch argument stands for: a directory's files or the file itself."""
    if os.path.isdir(arg):
        return directory_targets(arg, warnings)
    return [(arg, base_name(arg))]


def _entry_targets(entry, warnings):
    if os.path.isdir(entry):
        return directory_targets(entry, warnings)
    if glob.has_magic(entry):
        matches = sorted(glob.glob(entry), key=os.fsencode)
        if not matches:
            raise TargetError(f"targets: the pattern {entry} matches nothing")
        out = []
        for m in matches:
            out.extend(_argument_targets(m, warnings))
        return out
    if is_structure_name(os.path.basename(entry)):
        return [(entry, base_name(entry))]
    if not os.path.isfile(entry):
        raise TargetError(f"targets: {entry} is neither a directory, a pattern, a structure file nor a list file")
    return [(p, base_name(p)) for p in list_file_targets(entry)]


def list_targets(targets):
    """(paths, names, warnings) for the config value: a string or a list of strings.

    Each entry is a directory, a glob pattern (matches in byte order, each as
    a quorel-batch argument), a structure file, or a list file (one path a
    line, as quorel-batch reads '-'). names[i] is the name one quorel-batch
    run over the entries would give paths[i]'s moved file under -o: its path
    below a directory entry, else its base name.
    """
    entries = targets if isinstance(targets, (list, tuple)) else [targets]
    if not entries or any(not isinstance(e, str) or not e for e in entries):
        raise TargetError("targets: give a directory, a glob pattern or a list file")
    found, warnings = [], []
    for entry in entries:
        found.extend(_entry_targets(entry, warnings))
    if not found:
        raise TargetError("targets: no target found in " + ", ".join(entries))
    return [p for p, _ in found], [n for _, n in found], warnings


def moved_claims(paths, names):
    """Per target, the earlier target that wants its moved name, or None.

    quorel-batch gives a name to the first row in input order that wants it,
    whether or not that row fails, so this is known before any comparison
    and holds across shards.
    """
    first = {}
    out = []
    for path, name in zip(paths, names):
        winner = first.setdefault(name, path)
        out.append(None if winner is path else winner)
    return out


def name_line(name, claimed_by=None):
    """The bytes of one quorel-batch --name-list line."""
    raw = os.fsencode(name)
    if b"\t" in raw or b"\n" in raw:
        raise TargetError(f"the moved file name {name!r} holds a tab or line end and cannot go through a name list")
    line = raw if claimed_by is None else raw + b"\t" + os.fsencode(claimed_by)
    return line + (b"\r\n" if line.endswith(b"\r") else b"\n")


def check_moved_directory(moved_dir, paths, reference):
    """TargetError when an input lies below moved_dir, where a moved file could replace it.

    One quorel-batch run refuses such a row; a shard knows only its own
    targets, so the whole listing is checked here, one directory at a time.
    """
    root = os.path.realpath(moved_dir)
    seen = {}
    for path in [reference] + list(paths):
        directory = os.path.dirname(path) or "."
        below = seen.get(directory)
        if below is None:
            real = os.path.realpath(directory)
            below = seen[directory] = real == root or real.startswith(root.rstrip("/") + "/")
        if below:
            raise TargetError(f"moved: {path} lies below {moved_dir}, where the moved files go")


def list_line(path):
    """The bytes of one list line that quorel-batch reads back as path."""
    raw = os.fsencode(path)
    if b"\n" in raw:
        raise TargetError(f"the target path {path!r} holds a line end and cannot go through a list")
    if not raw.strip(b" \t"):
        raise TargetError(f"the target path {path!r} is blank and cannot go through a list")
    # The reader drops one final CR; a path that ends in CR keeps its own.
    return raw + (b"\r\n" if raw.endswith(b"\r") else b"\n")


# quorel-batch's options, each with whether it takes a value, to resolve
# abbreviations as its getopt does: an exact name, or the prefix of one.
# _NUMBER: the value is optional, and only a number right after it is taken.
# workflow/tests/test_targets.py checks this table against quorel-batch --help.
_NUMBER = "number"
_LONG = {
    "chains": True, "models": True, "ref-model": True, "fit": True, "exclude-mutated": False,
    "window": True, "no-aliases": False, "dictionary": True, "tsv": True, "residues": True,
    "json": True, "jsonl": True, "html": True, "plots": True, "threshold": True, "details": True,
    "details-by": True, "report-from": True,
    "max-inflated": True, "min-identity": True, "min-coverage": True, "scores": True,
    "prune": _NUMBER, "null": False, "out-dir": True,
    "name-list": True, "threads": True, "quiet": False,
    "help": False, "version": False,
}
_SHORT = {"o": "out-dir", "j": "threads", "q": "quiet", "0": "null"}

# Options the workflow refuses, and why: it writes every shard's outputs and
# sets its threads; the moved files' names are settled across all shards;
# the report is drawn once from the merged JSON; its lists are one path a
# line.
_OWN = "is set by the workflow (outputs, threads) or not supported by it"
_REPORT = "writes the report, which the workflow draws once from the merged results (set report: true for <outdir>/report.html)"
_MOVED = "writes the moved files, which the workflow names across all shards (set moved: true for <outdir>/moved/)"
_RESERVED = {
    "tsv": _OWN, "residues": _OWN, "json": _OWN, "jsonl": _OWN, "out-dir": _MOVED, "name-list": _MOVED, "threads": _OWN,
    "help": _OWN, "version": _OWN,
    "html": _REPORT, "plots": _REPORT, "report-from": _REPORT, "details": _REPORT, "details-by": _REPORT,
    "null": "reads a NUL-separated list; the workflow's shard lists are one path a line",
}


def _looks_numeric(word):
    """Whether quorel-batch takes word as an optional value: a number from its first character."""
    if not word or not (word[0].isdigit() or word[0] == "."):
        return False
    try:
        float(word)
    except ValueError:
        return False
    return True


def _takes_next(candidates, next_word):
    """Whether a long option written without '=' takes the next word as its value."""
    if any(_LONG[c] is True for c in candidates):
        return True
    return any(_LONG[c] == _NUMBER for c in candidates) and _looks_numeric(next_word)


def _long_candidates(name):
    if name in _LONG:
        return [name]
    return [o for o in _LONG if o.startswith(name)]


def check_options(text):
    """The quorel-batch options as a list of words; TargetError when one is not allowed."""
    try:
        words = shlex.split(text or "")
    except ValueError as e:
        raise TargetError(f"options: {e}")
    i = 0
    while i < len(words):
        w = words[i]
        if w == "--":
            # The shard's own options follow these: after "--" they would be targets.
            raise TargetError("options: '--' is not allowed (targets go under 'targets')")
        if w.startswith("--"):
            candidates = _long_candidates(w[2:].split("=", 1)[0])
            # An ambiguous prefix is refused when it could be a reserved option.
            for c in candidates:
                if c in _RESERVED:
                    raise TargetError(f"options: {w} {_RESERVED[c]}")
            if "=" not in w and _takes_next(candidates, words[i + 1] if i + 1 < len(words) else ""):
                i += 1
        elif w.startswith("-") and len(w) > 1:
            for c in w[1:]:
                name = _SHORT.get(c)
                if name in _RESERVED:
                    raise TargetError(f"options: {w} {_RESERVED[name]}")
                if name is None or _LONG[name] is True:
                    break  # getopt will say what is wrong with it
        else:
            raise TargetError(f"options: '{w}' is not an option (targets go under 'targets')")
        i += 1
    return words


def models_all(words):
    """Whether the checked options (check_options' words) ask for every model."""
    value = None
    i = 0
    while i < len(words):
        w = words[i]
        if w.startswith("--"):
            name, eq, given = w[2:].partition("=")
            candidates = _long_candidates(name)
            if not eq and _takes_next(candidates, words[i + 1] if i + 1 < len(words) else ""):
                given = words[i + 1] if i + 1 < len(words) else ""
                i += 1
            if candidates == ["models"]:
                value = given
        elif w.startswith("-") and len(w) > 1:
            for k, c in enumerate(w[1:]):
                name = _SHORT.get(c)
                if name is None or _LONG[name] is True:
                    if name is not None and k == len(w) - 2:
                        i += 1  # its value is the next word
                    break
        i += 1
    return value == "all"


def check_executable(text):
    """The first line `text --version` prints; TargetError naming the executable and why it cannot be used.

    text is split like a shell would, as every shard splits it, so it may
    carry a wrapper command.
    """
    try:
        cmd = shlex.split(text)
    except ValueError as e:
        raise TargetError(f"config quorel_batch: {e}")
    if not cmd:
        raise TargetError("config quorel_batch: not set")
    exe = cmd[0]
    # Looked up first: a search that meets an unreadable PATH directory
    # reports that rather than the name missing.
    if "/" not in exe and shutil.which(exe) is None:
        raise TargetError(f"config quorel_batch: {exe}: not found on the PATH")
    try:
        done = subprocess.run(cmd + ["--version"], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    except FileNotFoundError:
        if shutil.which(exe) or os.path.exists(exe):
            raise TargetError(f"config quorel_batch: {exe}: cannot be run (its interpreter is missing)")
        raise TargetError(f"config quorel_batch: {exe}: not found")
    except PermissionError:
        raise TargetError(f"config quorel_batch: {exe}: not executable")
    except OSError as e:
        raise TargetError(f"config quorel_batch: {exe}: cannot be run: {e.strerror}")
    except subprocess.TimeoutExpired:
        raise TargetError(f"config quorel_batch: '{text} --version' did not end within 60 s")
    if done.returncode < 0:
        raise TargetError(f"config quorel_batch: '{text} --version' was ended by signal "
                          f"{signal.Signals(-done.returncode).name}")
    if done.returncode != 0:
        said = done.stderr.decode(errors="replace").strip().split("\n")[0]
        raise TargetError(f"config quorel_batch: '{text} --version' ended with status {done.returncode}"
                          + (f": {said}" if said else ""))
    first = done.stdout.decode(errors="replace").split("\n")[0]
    if not first.startswith("quorel-batch "):
        raise TargetError(f"config quorel_batch: '{text} --version' printed "
                          + (f"'{first}'" if first else "nothing") + ", not a quorel-batch version")
    return first
