#!/usr/bin/python3
"""The report page at scale: the batch's peak memory with and without
--html, and the page's own figures in headless Chromium on two cores.

Usage: bench/report_page.py BUILD_DIR WORK_DIR [COUNT...]
       (default counts 10000 100000; QUOREL_BENCH_THREADS sets -j, default 6,
       so that the count of threads, and of their allocation arenas, is
       the same at every count)

For each COUNT, WORK_DIR/COUNT/set holds COUNT links to the example target
(99 residues) and the batch compares them with the example reference, once
with --html and once without, each under /usr/bin/time -v (peak RSS, wall
time), side by side. The largest count's page, and a page drawn with
--report-from from its --jsonl with each row given its own RMSD (so that a sort
has distinct keys), are then opened in Chromium pinned to two cores
(the driver's affinity, as taskset -c 0,1 sets it, which the browser inherits). The browser's
own clock gives: first contentful paint, the table ready (the page's
performance mark), a sort by RMSD and by name, a filter, opening a
section, and the preparation of a print; memory is the JS heap (DevTools
Performance.getMetrics) and the resident size of every Chromium process.

Needs Debian's python3-selenium, chromium and chromium-driver.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")


def make_set(root, count):
    target = os.path.abspath(os.path.join(EXAMPLES, "target.pdb"))
    folder = os.path.join(root, "set")
    if os.path.isdir(folder) and len(os.listdir(folder)) == count:
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for i in range(count):
        os.symlink(target, os.path.join(folder, "t%07d.pdb" % i))
    return folder


def timed(cmd):
    """Peak RSS (MB) and wall time (s) of one run under /usr/bin/time -v."""
    proc = subprocess.run(["/usr/bin/time", "-v"] + cmd, capture_output=True, text=True)
    if proc.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), proc.stderr[-2000:]))
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", proc.stderr).group(1))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): ([\d:.]+)", proc.stderr).group(1)
    seconds = 0.0
    for part in wall.split(":"):
        seconds = seconds * 60 + float(part)
    return rss / 1024.0, seconds


def varied_jsonl(source, dest, count):
    """The run's JSON Lines with each row's RMSD made its own, a line at a
    time (the head line first)."""
    with open(source, encoding="utf-8") as lines, open(dest, "w", encoding="utf-8") as out:
        out.write(next(lines))
        for i, line in enumerate(lines):
            r = json.loads(line)
            if r.get("rmsd") is not None:
                r["rmsd"] = 0.05 + (i * 7919 % count) / count * 4.0
            out.write(json.dumps(r) + "\n")


def chromium_rss_mb(driver_pid):
    """Resident size of the driver's descendants (the browser's processes)."""
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            stat = open("/proc/%s/stat" % pid).read()
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(ppid, []).append(int(pid))
        except (OSError, ValueError):
            pass
    total, todo = 0, list(children.get(driver_pid, []))
    while todo:
        pid = todo.pop()
        todo.extend(children.get(pid, []))
        try:
            for line in open("/proc/%d/status" % pid):
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


def browse(path):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    profile = tempfile.mkdtemp(prefix="quorel-bench-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--window-size=1280,900", "--user-data-dir=" + profile]:
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    service = Service("/usr/bin/chromedriver")
    # The driver starts on two cores (as taskset -c 0,1 would), and the
    # browser it starts inherits them.
    cores = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {0, 1})
    try:
        driver = webdriver.Chrome(service=service, options=options)
    finally:
        os.sched_setaffinity(0, cores)
    driver.set_page_load_timeout(300)
    try:
        driver.execute_cdp_cmd("Performance.enable", {})
        driver.get("file://" + path)
        while driver.execute_script("return document.body.dataset.ready") != "1":
            time.sleep(0.05)
        out = driver.execute_script(
            "var p = performance.getEntriesByType('paint').filter(function (e) {"
            " return e.name === 'first-contentful-paint'; })[0];"
            "var m = performance.getEntriesByName('quorel-table-ready')[0];"
            "return {paint: p ? p.startTime : null, ready: m ? m.startTime : null};")
        # Each action's time: the click or input and the layout it forces.
        act = ("var t = performance.now(); %s; document.getElementById('table-wrap').getBoundingClientRect();"
               "document.body.offsetHeight; return performance.now() - t;")
        rmsd = ("Array.from(document.querySelectorAll('#targets th')).filter(function (h) {"
                " return h.textContent.indexOf('RMSD') === 0; })[0].click()")
        out["sort_rmsd"] = driver.execute_script(act % rmsd)
        out["sort_rmsd_again"] = driver.execute_script(act % rmsd)
        out["sort_name"] = driver.execute_script(act % "document.querySelector('#targets th').click()")
        out["filter"] = driver.execute_script(
            act % "var b = document.getElementById('filter-name'); b.value = '99'; b.dispatchEvent(new Event('input'))")
        driver.execute_script(
            "var b = document.getElementById('filter-name'); b.value = ''; b.dispatchEvent(new Event('input'))")
        out["open_section"] = driver.execute_script(
            act % "document.querySelector('.worst-list a').click()")
        out["print_prepare"] = driver.execute_script(act % "window.dispatchEvent(new Event('beforeprint'))")
        metrics = {m["name"]: m["value"] for m in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
        out["js_heap_mb"] = metrics.get("JSHeapUsedSize", 0) / 2 ** 20
        out["dom_nodes"] = metrics.get("Nodes", 0)
        out["browser_rss_mb"] = chromium_rss_mb(service.process.pid)
        return out
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    counts = [int(c) for c in sys.argv[3:]] or [10000, 100000]
    batch = os.path.join(build, "bin", "quorel-batch")
    jobs = ["-j", os.environ.get("QUOREL_BENCH_THREADS", "6")]
    reference = os.path.abspath(os.path.join(EXAMPLES, "reference.pdb"))
    print("| targets | peak RSS, --html | peak RSS, without | wall, --html | wall, without | page |")
    print("|---|---|---|---|---|---|")
    for count in counts:
        root = os.path.join(work, str(count))
        folder = make_set(root, count)
        page, doc = os.path.join(root, "page.html"), os.path.join(root, "results.jsonl")
        with_html = timed([batch, "-q"] + jobs + ["--html", page, "--tsv", "/dev/null", reference, folder])
        without = timed([batch, "-q"] + jobs + ["--tsv", "/dev/null", reference, folder])
        if count == counts[-1]:
            timed([batch, "-q", "--jsonl", doc, "--tsv", "/dev/null", reference, folder])
        print("| %d | %.1f MB | %.1f MB | %.1f s | %.1f s | %.1f MB |" %
              (count, with_html[0], without[0], with_html[1], without[1], os.path.getsize(page) / 1e6))
    largest = os.path.join(work, str(counts[-1]))
    varied = os.path.join(largest, "varied.jsonl")
    varied_jsonl(os.path.join(largest, "results.jsonl"), varied, counts[-1])
    drawn = os.path.join(largest, "from-json.html")
    timed([batch, "--report-from", varied, "--html", drawn])
    # The results are some GB at 10^5 targets: gone once the page is drawn.
    os.remove(varied)
    os.remove(os.path.join(largest, "results.jsonl"))
    keys = ["paint", "ready", "sort_rmsd", "sort_rmsd_again", "sort_name", "filter", "open_section",
            "print_prepare", "js_heap_mb", "browser_rss_mb", "dom_nodes"]
    print()
    print("| %d targets | page | " % counts[-1] + " | ".join(keys) + " |")
    print("|---|---|" + "---|" * len(keys))
    for label, path in (("run with 3D views", os.path.join(largest, "page.html")),
                        ("drawn from JSON, distinct RMSDs", drawn)):
        figures = browse(path)
        print("| %s | %.1f MB | " % (label, os.path.getsize(path) / 1e6) +
              " | ".join("%.0f" % figures[k] if figures[k] is not None else "-" for k in keys) + " |")
    print("\n(times in ms from the browser's clock; memory in MB)")


if __name__ == "__main__":
    main()
