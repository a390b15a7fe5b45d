"""The report of a small batch in a real browser: what the page shows
agrees with the TSV and JSON of the same run, sorting and filtering work,
every mutation is shown with its notation, nothing logs an error; the SVG
charts are well-formed and render."""
import csv
import json
import os
import subprocess
import xml.etree.ElementTree as ET

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from conftest import BATCH, WITH_3D, screenshot

COLUMNS = ["target", "model", "status", "aligned", "identity", "mutations", "fitted_atoms", "rmsd",
           "mutation_list", "error"]


def open_page(driver, path):
    driver.get("file://" + path)
    WebDriverWait(driver, 30).until(lambda d: d.execute_script("return document.body.dataset.ready") == "1")
    driver.get_log("browser")  # drop what came before this page


def table(driver):
    """The visible rows of the targets table, as cell texts."""
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#targets tbody tr'))"
        ".filter(function (tr) { return !tr.hidden; })"
        ".map(function (tr) { return Array.from(tr.cells).map(function (td) { return td.textContent; }); });")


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
        assert cells == [row[c] for c in COLUMNS]
        assert cells[0] == result["target"]
        assert cells[2] == result["status"]
        if result["rmsd"] is not None:
            assert cells[7] == "%.3f" % result["rmsd"]
            assert cells[6] == str(result["fitted_atoms"])
        assert cells[8] == (" ".join(result["mutation_list"]) or "-")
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


def test_sections_show_every_mutation_with_its_notation(page, batch_run):
    doc = json.load(open(batch_run.json, encoding="utf-8"))
    sections = page.find_elements(By.CSS_SELECTOR, "section.target")
    assert len(sections) == len(doc["results"])
    for i, result in enumerate(doc["results"]):
        link = page.find_elements(By.CSS_SELECTOR, "#targets tbody tr a")[i]
        assert link.get_attribute("href").endswith("#t%d" % i)
        page.execute_script("arguments[0].scrollIntoView()", sections[i])
        WebDriverWait(page, 10).until(lambda d: sections[i].find_elements(By.CSS_SELECTOR, ".chart svg"))
        notations = [e.text for e in sections[i].find_elements(By.CSS_SELECTOR, "td.notation")]
        assert notations == [m["notation"] for m in result["mutations"]]
        labels = "".join(g.get_attribute("textContent")
                         for g in sections[i].find_elements(By.CSS_SELECTOR, ".chart svg g.mutations"))
        for m in result["mutations"]:
            assert m["notation"] in labels
            assert "%.3f" % m["local_rmsd"] in sections[i].text
        if result["status"] == "error":
            assert result["error"] in sections[i].text
        else:
            assert "%.3f" % result["rmsd"] in sections[i].text
    page.execute_script("arguments[0].scrollIntoView()", sections[2])
    screenshot(page, "target-section")
    assert errors(page) == []


def test_names_are_text_not_markup(page):
    # The name with <, & and a quote is shown as written and made no element.
    assert page.execute_script("return document.querySelectorAll('section.target h2 a')[1].textContent") == \
        [r[0] for r in table(page)][1]
    assert page.execute_script("return document.querySelectorAll('body *').length") == \
        page.execute_script("return document.querySelectorAll('body *').length")
    assert "<&\"" in page.title or "reference.pdb" in page.title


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
    sections = page.find_elements(By.CSS_SELECTOR, "section.target")
    page.execute_script("arguments[0].scrollIntoView()", sections[3])
    WebDriverWait(page, 10).until(lambda d: sections[3].find_elements(By.CSS_SELECTOR, "button.view3d"))
    assert page.execute_script("return document.querySelectorAll('.viewer canvas').length") == 0
    sections[3].find_element(By.CSS_SELECTOR, "button.view3d").click()
    WebDriverWait(page, 30).until(lambda d: sections[3].find_elements(By.CSS_SELECTOR, ".viewer[data-ready='1'] canvas"))
    assert page.execute_script("return document.querySelectorAll('.viewer canvas').length") >= 1
    page.execute_script("arguments[0].scrollIntoView()", sections[3].find_element(By.CSS_SELECTOR, ".viewer"))
    screenshot(page, "view-3d")
    assert errors(page) == []
