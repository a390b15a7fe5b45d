"""Checks of the workflow's settings that need no snakemake run: which
quorel-batch options the shards may be given, and what stops a run when the
quorel_batch executable cannot be used.

    /usr/bin/python3 workflow/tests/test_targets.py
"""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import targets  # noqa: E402


class CheckOptions(unittest.TestCase):
    def test_refused(self):
        # (options, text the message holds)
        cases = [
            ("--html rep.html", "--html writes the report"),
            ("--html=rep.html", "--html=rep.html writes the report"),
            ("--ht rep.html", "--ht writes the report"),
            ("--plots plots", "--plots writes the report"),
            ("--plots=plots", "--plots=plots writes the report"),
            ("--pl=plots", "--pl=plots writes the report"),
            ("--report-from r.json", "--report-from writes the report"),
            ("--report-from=r.json", "--report-from=r.json writes the report"),
            ("--rep r.json", "--rep writes the report"),
            ("--null", "--null reads a NUL-separated list"),
            ("--nu", "--nu reads a NUL-separated list"),
            ("-0", "-0 reads a NUL-separated list"),
            ("-q0", "-q0 reads a NUL-separated list"),
            ("--tsv x", "--tsv is set by the workflow"),
            ("--js=x", "--js=x is set by the workflow"),
            ("--out-dir=m", "--out-dir=m writes the moved files"),
            ("--name-list n", "--name-list writes the moved files"),
            ("-qj3", "-qj3 is set by the workflow"),
            ("-o m", "-o writes the moved files, which the workflow names across all shards (set moved: true"),
            # Ambiguous between a reserved option and another.
            ("--thre 3", "--thre is set by the workflow"),
            # The value of an option is not read as an option, the next word is.
            ("--window 12 --html x", "--html writes the report"),
            ("--window 12 extra.pdb", "'extra.pdb' is not an option"),
            # --prune takes only a number after it; anything else is a word of its own.
            ("--prune extra.pdb", "'extra.pdb' is not an option"),
            ("--", "'--' is not allowed"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                with self.assertRaises(targets.TargetError) as e:
                    targets.check_options(options)
                self.assertIn(message, str(e.exception))
        with self.assertRaises(targets.TargetError) as e:
            targets.check_options("--html x")
        self.assertIn("report: true", str(e.exception))

    def test_accepted(self):
        cases = [
            "",
            "--window 12 --fit heavy",
            "--threshold 3 --max-inflated 1G",
            "--thres=3 --max-in 512M",
            "--no-aliases --no --exclude-mutated -q",
            "--chains A=B --models all --ref-model 2 --dictionary d.txt",
            # Values that look like reserved options are values.
            "--dictionary --html",
            "--min-identity 0 --min-coverage 0.8 --scores all",
            "--prune --fit ca", "--prune 1.5 --fit ca", "--prune=2 -q", "--prune .5",
        ]
        for options in cases:
            with self.subTest(options=options):
                targets.check_options(options)


class MovedNames(unittest.TestCase):
    def test_models_all(self):
        # (options, whether every model is asked for)
        cases = [
            ("--models all", True), ("--models=all", True), ("--mod all", True), ("-q --models all", True),
            ("--models first", False), ("", False), ("--models all --models first", False),
            # Values that look like the option are values.
            ("--dictionary --models", False), ("--chains A=B --window 3", False),
            ("--prune 2 --models all", True), ("--scores lddt --models all", True),
        ]
        for options, want in cases:
            with self.subTest(options=options):
                self.assertEqual(targets.models_all(targets.check_options(options)), want)

    def test_first_target_wanting_a_name_has_it(self):
        paths = ["a/x.pdb", "b/y.pdb", "c/x.pdb", "d/x.pdb", "e/y.pdb", "f/z.pdb"]
        names = ["x.pdb", "y.pdb", "x.pdb", "x.pdb", "y.pdb", "z.pdb"]
        self.assertEqual(targets.moved_claims(paths, names),
                         [None, None, "a/x.pdb", "a/x.pdb", "b/y.pdb", None])
        self.assertEqual(targets.name_line("x.pdb"), b"x.pdb\n")
        self.assertEqual(targets.name_line("x.pdb", "a/x.pdb\r"), b"x.pdb\ta/x.pdb\r\r\n")
        with self.assertRaises(targets.TargetError):
            targets.name_line("x\ty.pdb")

    def test_names_as_one_run_gives_them(self):
        with tempfile.TemporaryDirectory() as d:
            os.makedirs(os.path.join(d, "set", "sub"))
            for rel in ("set/a.pdb", "set/sub/b.pdb", "c.pdb"):
                open(os.path.join(d, rel), "w").close()
            with open(os.path.join(d, "list.txt"), "w") as f:
                f.write(os.path.join(d, "set", "sub", "b.pdb") + "\nc.pdb/\n")
            _, names, _ = targets.list_targets([os.path.join(d, "set"), os.path.join(d, "c.pdb"),
                                                os.path.join(d, "list.txt")])
            self.assertEqual(names, ["a.pdb", "sub/b.pdb", "c.pdb", "b.pdb", "c.pdb"])
            targets.check_moved_directory(os.path.join(d, "out", "moved"), [os.path.join(d, "c.pdb")], "r.pdb")
            with self.assertRaises(targets.TargetError) as e:
                targets.check_moved_directory(os.path.join(d, "set"), [os.path.join(d, "set", "sub", "b.pdb")],
                                              "r.pdb")
            self.assertIn("lies below", str(e.exception))


class CheckExecutable(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def script(self, name, body, mode=0o755):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, mode)
        return path

    def test_refused(self):
        missing = os.path.join(self.dir.name, "no-such-batch")
        no_interpreter = self.script("no-interpreter", "")
        with open(no_interpreter, "w") as f:
            f.write("#!/nonexistent/shell\n")
        # (config text, text the message holds)
        cases = [
            (missing, f"{missing}: not found"),
            ("quorel-batch-nowhere-on-path", "quorel-batch-nowhere-on-path: not found on the PATH"),
            (self.script("plain", "exit 0", 0o644), "plain: not executable"),
            (self.dir.name, f"{self.dir.name}: not executable"),
            (no_interpreter, "no-interpreter: cannot be run (its interpreter is missing)"),
            (self.script("fails", "echo 'broken install' >&2; exit 1"),
             "fails --version' ended with status 1: broken install"),
            (self.script("killed", "kill -9 $$"), "killed --version' was ended by signal SIGKILL"),
            (self.script("other", "echo 'other 2.0'"), "other --version' printed 'other 2.0', not a quorel-batch"),
            (self.script("silent", "exit 0"), "silent --version' printed nothing"),
            ("'unbalanced", "config quorel_batch: No closing quotation"),
            ("  ", "config quorel_batch: not set"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaises(targets.TargetError) as e:
                    targets.check_executable(text)
                self.assertIn(message, str(e.exception))

    def test_accepted(self):
        good = self.script("good", 'echo "quorel-batch 1.0 $*"')
        self.assertEqual(targets.check_executable(good), "quorel-batch 1.0 --version")
        # Split like a shell would: a wrapper command and its arguments.
        self.assertEqual(targets.check_executable(f"/bin/sh {good}"), "quorel-batch 1.0 --version")


@unittest.skipUnless(os.environ.get("QUOREL_BATCH"), "QUOREL_BATCH (a built quorel-batch) not set")
class OptionTable(unittest.TestCase):
    """The workflow's table of quorel-batch options against the options its --help lists."""

    def test_matches_help(self):
        import re
        import subprocess

        text = subprocess.run([os.environ["QUOREL_BATCH"], "--help"], check=True,
                              capture_output=True, text=True).stdout
        listed, short = {}, {}
        # "  -o, --out-dir DIR", "      --prune [CUTOFF]", "  --exclude-mutated"
        for m in re.finditer(r"^\s+(?:-(\S), )?--([a-z][a-z-]*)(?: (\[)?(\S))?", text, re.M):
            letter, name, optional, value = m.groups()
            listed[name] = targets._NUMBER if optional else value is not None
            if letter:
                short[letter] = name
        self.assertEqual(listed, targets._LONG)
        self.assertEqual(short, targets._SHORT)


if __name__ == "__main__":
    unittest.main()
