"""Fixtures of the report's browser tests: one small batch run (the
example pair, point mutants made from the target, a file that cannot be
read) and a headless Chromium driven through Selenium."""
import copy
import json
import os
import shutil
import subprocess
import tempfile

import pytest

BATCH = os.environ.get("QUOREL_BATCH_BINARY", "")
EXAMPLES = os.environ.get("QUOREL_EXAMPLES", "")
SCREENS = os.environ.get("QUOREL_SCREENSHOTS", "")
WITH_3D = os.environ.get("QUOREL_REPORT_3D", "0") == "1"

# residue number, new name, atoms kept: side chains cut back as a mutant would have them.
MUTANTS = {
    'd25a <&"\u00e9.pdb': [(25, "ALA", ("N", "CA", "C", "O", "CB"))],
    "v82g.pdb": [(82, "GLY", ("N", "CA", "C", "O"))],
    "double.pdb": [(30, "ALA", ("N", "CA", "C", "O", "CB")), (84, "ALA", ("N", "CA", "C", "O", "CB"))],
}


def make_mutant(lines, changes):
    out = []
    for line in lines:
        if line.startswith("ATOM"):
            number = int(line[22:26])
            change = next((c for c in changes if c[0] == number), None)
            if change:
                if line[12:16].strip() not in change[2]:
                    continue
                line = line[:17] + change[1] + line[20:]
        out.append(line)
    return "\n".join(out) + "\n"


class Run:
    """One batch run and its outputs."""

    def __init__(self, root):
        self.root = root
        self.html = os.path.join(root, "report.html")
        self.json = os.path.join(root, "results.json")
        self.tsv = os.path.join(root, "summary.tsv")
        self.plots = os.path.join(root, "plots")


@pytest.fixture(scope="session")
def batch_run():
    assert BATCH and os.path.exists(BATCH), "QUOREL_BATCH_BINARY names no executable"
    root = tempfile.mkdtemp(prefix="quorel-report-")
    ref = os.path.join(root, "reference.pdb")
    shutil.copy(os.path.join(EXAMPLES, "reference.pdb"), ref)
    target_lines = open(os.path.join(EXAMPLES, "target.pdb")).read().splitlines()
    targets = [os.path.join(root, "target.pdb")]
    shutil.copy(os.path.join(EXAMPLES, "target.pdb"), targets[0])
    for name, changes in MUTANTS.items():
        path = os.path.join(root, name)
        with open(path, "w") as f:
            f.write(make_mutant(target_lines, changes))
        targets.append(path)
    broken = os.path.join(root, "broken.pdb")
    with open(broken, "w") as f:
        f.write("not a structure\n")
    targets.append(broken)
    run = Run(root)
    proc = subprocess.run([BATCH, "-q", "--html", run.html, "--json", run.json, "--tsv", run.tsv,
                           "--plots", run.plots, ref] + targets, capture_output=True)
    assert proc.returncode == 1, proc.stderr  # the broken target fails its row
    yield run
    shutil.rmtree(root, ignore_errors=True)


LARGE_ROWS = 3000
LARGE_DETAILS = 40
LONG_LIST = 58


@pytest.fixture(scope="session")
def large_run(batch_run):
    """A page of LARGE_ROWS rows drawn from JSON made by repetition of the
    small run's results, each with its own name and RMSD; one row has
    LONG_LIST mutations and fails, so its error follows a long list. Only
    the LARGE_DETAILS worst keep their sections."""
    doc = json.load(open(batch_run.json, encoding="utf-8"))
    base = doc["results"]
    results = []
    for i in range(LARGE_ROWS):
        r = copy.deepcopy(base[i % len(base)])
        r["target"] = "set/%05d_%s" % (i, os.path.basename(r["target"]))
        if r["rmsd"] is not None:
            r["rmsd"] = round(0.1 + (i * 7919 % LARGE_ROWS) / 1000.0, 6)
        results.append(r)
    long = results[7]
    template = long["mutations"][0]
    long["mutations"] = []
    for k in range(LONG_LIST):
        m = copy.deepcopy(template)
        m["notation"] = "A:I%dA" % (k + 1)
        long["mutations"].append(m)
    long["mutation_list"] = [m["notation"] for m in long["mutations"]]
    long["mutation_count"] = LONG_LIST
    long["status"] = "error"
    long["error"] = "moved file not written: no space left on device"
    doc["results"] = results
    root = tempfile.mkdtemp(prefix="quorel-large-")
    source = os.path.join(root, "large.json")
    with open(source, "w", encoding="utf-8") as f:
        json.dump(doc, f)
    html = os.path.join(root, "large.html")
    proc = subprocess.run([BATCH, "--report-from", source, "--html", html, "--details", str(LARGE_DETAILS)],
                          capture_output=True)
    assert proc.returncode == 0, proc.stderr
    yield html, results
    shutil.rmtree(root, ignore_errors=True)


@pytest.fixture(scope="session")
def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    profile = tempfile.mkdtemp(prefix="quorel-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("QUOREL_CHROMIUM", "/usr/bin/chromium")
    for arg in ["--headless=new", "--disable-gpu", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--no-first-run",
                "--enable-unsafe-swiftshader", "--window-size=1280,900",
                "--user-data-dir=" + profile]:
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(os.environ.get("QUOREL_CHROMEDRIVER", "/usr/bin/chromedriver")),
                              options=options)
    driver.set_page_load_timeout(60)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


def screenshot(driver, name):
    if SCREENS:
        os.makedirs(SCREENS, exist_ok=True)
        driver.save_screenshot(os.path.join(SCREENS, name + ".png"))
