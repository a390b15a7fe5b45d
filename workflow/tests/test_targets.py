"""Checks of the workflow's settings that need no snakemake run: which
quorel-batch options the shards may be given.

    /usr/bin/python3 workflow/tests/test_targets.py
"""

import os
import sys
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
            ("--out-dir=m", "--out-dir=m is set by the workflow"),
            ("-qj3", "-qj3 is set by the workflow"),
            ("-o m", "-o is set by the workflow"),
            # Ambiguous between a reserved option and another.
            ("--thre 3", "--thre is set by the workflow"),
            # The value of an option is not read as an option, the next word is.
            ("--window 12 --html x", "--html writes the report"),
            ("--window 12 extra.pdb", "'extra.pdb' is not an option"),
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
        ]
        for options in cases:
            with self.subTest(options=options):
                targets.check_options(options)


if __name__ == "__main__":
    unittest.main()
