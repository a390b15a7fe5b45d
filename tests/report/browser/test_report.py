"""The report in a real browser: what the page shows agrees with the TSV
and JSON of the same run, sorting and filtering work, sections are made
when opened and show every mutation, a large page keeps only the rows in
view, long lists fold, printing draws the filtered rows' sections,
nothing logs an error; the SVG charts are well-formed and render."""
import base64
import csv
import json
import os
import subprocess
import xml.etree.ElementTree as ET

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from conftest import BATCH, LARGE_DETAILS, LARGE_ROWS, LONG_LIST, WITH_3D, screenshot

# The table's columns as shown: status and error before the figures.
COLUMNS = ["target", "model", "status", "error", "aligned", "identity", "mutations", "fitted_atoms", "rmsd",
           "chain_pairs", "coverage", "indel_list", "mutation_list"]


def open_page(driver, path):
    driver.get("file://" + path)
    WebDriverWait(driver, 30).until(lambda d: d.execute_script("return document.body.dataset.ready") == "1")
    driver.get_log("browser")  # drop what came before this page


def table(driver):
    """The rows of the targets table in the document, as cell texts."""
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#targets tbody tr:not(.pad)'))"
        ".map(function (tr) { return Array.from(tr.cells).map(function (td) { return td.textContent; }); });")


def open_section(driver, i):
    """Opens row i's section from its link in the table, as a reader does."""
    driver.execute_script("document.querySelector('#targets tbody tr[data-i=\"%d\"] a').click()" % i)
    return WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "t%d" % i))


def print_pdf(driver):
    pdf = driver.execute_cdp_cmd("Page.printToPDF", {})["data"]
    assert base64.b64decode(pdf)[:5] == b"%PDF-"


def errors(driver):
    return [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "ERROR")]


def tsv_rows(run):
    with open(run.tsv, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))


@pytest.fixture()
def page(browser, batch_run):
    open_page(browser, batch_run.html)
    return browser


def test_table_equals_tsv_and_json(page, batch_run):
    shown = table(page)
    expected = tsv_rows(batch_run)
    doc = json.load(open(batch_run.json, encoding="utf-8"))
    assert len(shown) == len(expected) == len(doc["results"]) == 5
    for cells, row, result in zip(shown, expected, doc["results"]):
        # The error cell leaves out the name the row starts with.
        own = row["target"] + ": "
        reason = row["error"][len(own):] if row["error"].startswith(own) else row["error"]
        assert cells == [reason if c == "error" else row[c] for c in COLUMNS]
        shown_as = dict(zip(COLUMNS, cells))
        assert shown_as["target"] == result["target"]
        assert shown_as["status"] == result["status"]
        if result["rmsd"] is not None:
            assert shown_as["rmsd"] == "%.3f" % result["rmsd"]
            assert shown_as["fitted_atoms"] == str(result["fitted_atoms"])
        assert shown_as["mutation_list"] == (" ".join(result["mutation_list"]) or "-")
    counts = page.find_element(By.CSS_SELECTOR, ".counts").text
    assert "compared: 4" in counts and "failed: 1" in counts
    screenshot(page, "summary")
    assert errors(page) == []


def test_sorting_by_every_column(page):
    original = table(page)
    for col in range(len(COLUMNS)):
        header = page.find_elements(By.CSS_SELECTOR, "#targets th")[col]
        numeric = header.get_attribute("data-type") == "num"
        for direction in ("ascending", "descending"):
            header.click()
            assert header.get_attribute("aria-sort") == direction
            values = [r[col] for r in table(page)]
            assert sorted(values) == sorted(r[col] for r in original)
            present = [v for v in values if not (numeric and v == "-")]
            keys = [float(v) for v in present] if numeric else [v.lower() for v in present]
            assert keys == sorted(keys, reverse=direction == "descending"), (col, values)
            if numeric:  # rows without the figure stay last
                assert values[len(present):] == ["-"] * (len(values) - len(present))
    assert errors(page) == []


def test_filter_by_name_and_status(page):
    box = page.find_element(By.ID, "filter-name")
    box.send_keys("V82")
    assert [r[0] for r in table(page)] == [r[0] for r in table(page) if "v82" in r[0].lower()]
    assert len(table(page)) == 1
    box.clear()
    box.send_keys("\u00e9")
    assert len(table(page)) == 1 and "<&\"" in table(page)[0][0]
    box.clear()
    page.execute_script("document.getElementById('filter-name').dispatchEvent(new Event('input'))")
    status = page.find_element(By.ID, "filter-status")
    status.find_element(By.CSS_SELECTOR, "option[value=error]").click()
    rows = table(page)
    assert [r[2] for r in rows] == ["error"] and "broken.pdb" in rows[0][0]
    status.find_element(By.CSS_SELECTOR, "option[value=ok]").click()
    assert len(table(page)) == 4 and all(r[2] == "ok" for r in table(page))
    assert page.find_element(By.ID, "shown").text == "4 of 5 shown"
    assert errors(page) == []


def test_sections_are_made_when_opened_and_show_every_mutation(page, batch_run):
    doc = json.load(open(batch_run.json, encoding="utf-8"))
    assert page.find_elements(By.CSS_SELECTOR, "section.target") == []
    for i, result in enumerate(doc["results"]):
        section = open_section(page, i)
        assert section.find_element(By.CSS_SELECTOR, "h2 .name").text == result["target"]
        assert section.find_elements(By.CSS_SELECTOR, ".chart svg")
        notations = [e.text for e in section.find_elements(By.CSS_SELECTOR, "td.notation")]
        assert notations == [m["notation"] for m in result["mutations"]]
        labels = "".join(g.get_attribute("textContent")
                         for g in section.find_elements(By.CSS_SELECTOR, ".chart svg g.mutations"))
        for m in result["mutations"]:
            assert m["notation"] in labels
            assert "%.3f" % m["local_rmsd"] in section.text
        if result["status"] == "error":
            assert result["error"] in section.text
        else:
            assert "%.3f" % result["rmsd"] in section.text
            # The chart names both sides of each chain pair.
            chains = section.find_element(By.CSS_SELECTOR, ".chart svg g.chains").get_attribute("textContent")
            assert "target chain B \u2192 reference chain A" in chains
    assert len(page.find_elements(By.CSS_SELECTOR, "section.target")) == len(doc["results"])
    # A link to an open section brings it back into view without a copy.
    open_section(page, 0)
    assert len(page.find_elements(By.ID, "t0")) == 1
    screenshot(page, "target-section")
    assert errors(page) == []


def test_names_are_text_not_markup(page):
    # The name with <, & and a quote is shown as written and made no element.
    section = open_section(page, 1)
    assert section.find_element(By.CSS_SELECTOR, "h2 .name").get_attribute("textContent") == table(page)[1][0]
    assert page.execute_script("return document.querySelectorAll('img, b').length") == 0
    assert "reference.pdb" in page.title


def test_printing_draws_every_section(page, batch_run):
    print_pdf(page)
    sections = page.find_elements(By.CSS_SELECTOR, "#print-sections section.target")
    assert len(sections) == 5
    assert all(s.find_elements(By.CSS_SELECTOR, ".chart svg") for s in sections)
    assert "5 of the 5 rows" in page.find_element(By.CSS_SELECTOR, ".print-note").get_attribute("textContent")
    assert errors(page) == []


def test_report_from_json_shows_the_same_table(browser, batch_run, tmp_path):
    html = str(tmp_path / "again.html")
    proc = subprocess.run([BATCH, "--report-from", batch_run.json, "--html", html], capture_output=True)
    assert proc.returncode == 0, proc.stderr
    open_page(browser, batch_run.html)
    first = table(browser)
    open_page(browser, html)
    assert table(browser) == first
    assert errors(browser) == []


def test_svg_charts_are_well_formed_and_render(batch_run, tmp_path):
    names = sorted(os.listdir(batch_run.plots))
    assert names == sorted(["target.svg", "d25a <&\"\u00e9.svg", "v82g.svg", "double.svg", "broken.svg"])
    for name in names:
        path = os.path.join(batch_run.plots, name)
        root = ET.parse(path).getroot()
        assert root.tag == "{http://www.w3.org/2000/svg}svg"
        png = str(tmp_path / (str(names.index(name)) + ".png"))
        proc = subprocess.run(["rsvg-convert", "-o", png, path], capture_output=True)
        assert proc.returncode == 0 and proc.stderr == b"", proc.stderr
        assert os.path.getsize(png) > 1000


@pytest.mark.skipif(not WITH_3D, reason="built without the 3D viewer (QUOREL_REPORT_3D)")
def test_3d_view_opens_on_demand(page):
    section = open_section(page, 3)
    assert page.execute_script("return document.querySelectorAll('.viewer canvas').length") == 0
    section.find_element(By.CSS_SELECTOR, "button.view3d").click()
    WebDriverWait(page, 30).until(lambda d: section.find_elements(By.CSS_SELECTOR, ".viewer[data-ready='1'] canvas"))
    assert page.execute_script("return document.querySelectorAll('.viewer canvas').length") >= 1
    scale = section.find_element(By.CSS_SELECTOR, ".colour-scale").text
    assert "0 \u00c5" in scale and "2 \u00c5" in scale
    # The double mutant's three labels lie apart at the opening zoom; zoomed
    # far out they would cover each other, and only one stays.
    viewer = section.find_element(By.CSS_SELECTOR, ".viewer")
    assert viewer.get_attribute("data-labels") == "3"
    page.execute_script("arguments[0].scrollIntoView()", viewer)
    screenshot(page, "view-3d")
    page.execute_script(
        "var c = arguments[0].querySelector('canvas');"
        "for (var k = 0; k < 40; k++) c.dispatchEvent(new WheelEvent('wheel', {deltaY: 400, bubbles: true}));",
        viewer)
    WebDriverWait(page, 10).until(lambda d: viewer.get_attribute("data-labels") == "1")
    assert errors(page) == []


@pytest.fixture()
def large(browser, large_run):
    open_page(browser, large_run[0])
    return browser


def test_large_table_keeps_only_the_rows_in_view(large, large_run):
    results = large_run[1]
    in_dom = len(table(large))
    assert 10 < in_dom < 100
    assert large.find_element(By.ID, "shown").text == "%d of %d shown" % (LARGE_ROWS, LARGE_ROWS)
    large.execute_script("var w = document.getElementById('table-wrap'); w.scrollTop = w.scrollHeight;")
    WebDriverWait(large, 5).until(lambda d: table(d)[-1][0] == results[-1]["target"])
    assert len(table(large)) < 100
    # Sorting reaches every row, not only those in the document.
    rmsd = large.find_elements(By.CSS_SELECTOR, "#targets th")[COLUMNS.index("rmsd")]
    rmsd.click()
    rmsd.click()
    assert rmsd.get_attribute("aria-sort") == "descending"
    top = max(r["rmsd"] for r in results if r["rmsd"] is not None)
    WebDriverWait(large, 5).until(lambda d: table(d) and table(d)[-1][COLUMNS.index("rmsd")] == "-")
    large.execute_script("document.getElementById('table-wrap').scrollTop = 0;")
    WebDriverWait(large, 5).until(lambda d: table(d)[0][COLUMNS.index("rmsd")] == "%.3f" % top)
    box = large.find_element(By.ID, "filter-name")
    box.send_keys("_v82g")
    assert large.find_element(By.ID, "shown").text == "%d of %d shown" % (LARGE_ROWS // 5, LARGE_ROWS)
    assert all("_v82g" in r[0] for r in table(large))
    assert errors(large) == []


def test_long_lists_fold_and_the_error_stays_in_sight(large, large_run):
    box = large.find_element(By.ID, "filter-name")
    box.send_keys(large_run[1][7]["target"])
    (cells,) = table(large)
    assert cells[COLUMNS.index("mutation_list")] == "A:I1A A:I2A A:I3A +%d more" % (LONG_LIST - 3)
    assert cells[COLUMNS.index("error")] == large_run[1][7]["error"]
    # The error cell lies within the table's box, which does not scroll sideways.
    geometry = large.execute_script(
        "var w = document.getElementById('table-wrap'), td = document.querySelector('#targets tbody td.c-error');"
        "var a = w.getBoundingClientRect(), b = td.getBoundingClientRect();"
        "return [w.scrollWidth <= w.clientWidth, b.left >= a.left && b.right <= a.right, td.offsetHeight];")
    assert geometry[:2] == [True, True] and geometry[2] < 40
    large.find_element(By.CSS_SELECTOR, "#targets tbody a.more").click()
    section = WebDriverWait(large, 10).until(lambda d: d.find_element(By.ID, "t7"))
    assert len(section.find_elements(By.CSS_SELECTOR, "td.notation")) == LONG_LIST
    screenshot(large, "large-folded")
    assert errors(large) == []


def test_details_are_kept_for_the_worst_rows_only(large, large_run):
    results = large_run[1]
    assert "kept for %d of %d rows" % (LARGE_DETAILS, LARGE_ROWS) in \
        large.find_element(By.ID, "details-note").text
    ranked = sorted((i for i, r in enumerate(results) if r["rmsd"] is not None), key=lambda i: -results[i]["rmsd"])
    worst, mild = ranked[0], ranked[-1]
    large.execute_script("location.hash = '#t%d'" % worst)
    section = WebDriverWait(large, 10).until(lambda d: d.find_element(By.ID, "t%d" % worst))
    assert section.find_elements(By.CSS_SELECTOR, ".chart svg")
    large.execute_script("location.hash = '#t%d'" % mild)
    section = WebDriverWait(large, 10).until(lambda d: d.find_element(By.ID, "t%d" % mild))
    assert section.find_elements(By.CSS_SELECTOR, ".chart svg") == []
    assert "%.3f" % results[mild]["rmsd"] in section.find_element(By.CSS_SELECTOR, "table.facts").text
    assert section.find_element(By.CSS_SELECTOR, ".not-kept").text
    # The summary names the worst by RMSD first.
    first = large.find_element(By.CSS_SELECTOR, ".worst-list[data-figure=rmsd] li a")
    assert first.text == results[worst]["target"]
    assert errors(large) == []


def test_printing_gives_the_filtered_sections_up_to_the_limit(large, large_run):
    box = large.find_element(By.ID, "filter-name")
    box.send_keys("_target")  # one row in five: 600
    print_pdf(large)
    sections = large.find_elements(By.CSS_SELECTOR, "#print-sections section.target")
    assert len(sections) == 500
    note = large.find_element(By.CSS_SELECTOR, ".print-note").get_attribute("textContent")
    assert "500 of the 600 rows" in note and "100 left out" in note
    bare = large.execute_script(
        "return Array.from(document.querySelectorAll('#print-sections section.target'))"
        ".filter(function (s) { return !document.getElementById('b' + s.dataset.i); }).length;")
    assert "%d of them with their figures only" % bare in note
    names = large.execute_script(
        "return Array.from(document.querySelectorAll('#print-sections section.target h2 .name'))"
        ".map(function (e) { return e.textContent; });")
    assert all("_target" in n for n in names)
    # Sections whose details the page keeps are drawn in full.
    kept = large.execute_script(
        "return Array.from(document.querySelectorAll('#print-sections section.target'))"
        ".filter(function (s) { return document.getElementById('b' + s.dataset.i); })"
        ".map(function (s) { return s.querySelectorAll('.chart svg').length; });")
    assert kept and all(n == 1 for n in kept)
    assert errors(large) == []
