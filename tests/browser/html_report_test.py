"""levelkit-inspect --html: the page it writes, opened from file:// in headless Chromium."""

import json
import os
import re
import subprocess
import tempfile

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# LEVELKIT_INSPECT_EXE runs another build of the program (the Windows one under wine, say).
INSPECT = os.environ.get("LEVELKIT_INSPECT_EXE") or os.environ["LEVELKIT_INSPECT_BUILT"]
MAKE_LEVEL = os.environ["LEVELKIT_MAKE_LEVEL"]

# Chromium as root, with nothing that reaches the network and a profile of its own.
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--window-size=1280,900"]

# The sample level's event map is 16 x 8 cells; these are some of its events.
SAMPLE_CELLS = [
    ((3, 0), "(3, 0) 95 Scenery Trigger Crate, trigger id 3"),
    ((4, 1), "(4, 1) 201 Villain (robot boss), text ids 2 and 1"),
    ((8, 2), "(8, 2) 230 Warp, warp id 7"),
    ((12, 3), "(12, 3) 21 Trigger Rock"),
    ((0, 0), "(0, 0) empty"),
]


def make_level(*args):
    subprocess.run([MAKE_LEVEL, *args], check=True)


@pytest.fixture(scope="module")
def pack(tmp_path_factory):
    """A small pack, given out of name order, with two damaged levels; the report and what
    --json says of each level."""
    folder = tmp_path_factory.mktemp("pack")
    make_level("sample", str(folder / "zeta.lvl"))
    make_level("damaged", "stream-corrupt", str(folder / "cave.lvl"))
    make_level("sample", str(folder / "alpha.lvl"), "large")
    make_level("damaged", "short-file", str(folder / "short.lvl"))
    (folder / "many").mkdir()
    make_level("pack", str(folder / "many"), "12")
    names = ["zeta.lvl", "cave.lvl", "alpha.lvl", "short.lvl"] + [
        f"many/level{i:04d}.lvl" for i in range(12)]
    run = subprocess.run([INSPECT, "--json", "--html", "report.html", *names], cwd=folder,
                         capture_output=True, text=True)
    assert run.returncode == 1 and run.stderr == ""
    facts = [json.loads(line) for line in run.stdout.splitlines()]
    return {"folder": folder, "names": names, "facts": facts, "page": folder / "report.html"}


@pytest.fixture(scope="module")
def browser():
    options = webdriver.ChromeOptions()
    for flag in CHROMIUM_FLAGS:
        options.add_argument(flag)
    profile = tempfile.TemporaryDirectory(prefix="levelkit-chromium-")
    options.add_argument("--user-data-dir=" + profile.name)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    yield driver
    driver.quit()
    profile.cleanup()


@pytest.fixture
def page(browser, pack):
    """The report, freshly loaded with the first map drawn; no test may leave a console error."""
    browser.get(pack["page"].as_uri())
    wait_until_drawn(browser, 1)
    yield browser
    errors = [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]
    assert errors == []


def wait_until_drawn(browser, number):
    WebDriverWait(browser, 20).until(lambda driver: driver.execute_script(
        "return document.querySelector('#level-' + arguments[0] + ' canvas')"
        "?.dataset.drawn === 'true'", number))


def rows(browser):
    return browser.find_elements(By.CSS_SELECTOR, "#levels tbody tr")


def cell_texts(browser):
    return [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")] for row in rows(browser)]


def pixels(browser, number):
    """The canvas of level `number` as RGBA bytes, one pixel per cell."""
    return browser.execute_script(
        "const canvas = document.querySelector('#level-' + arguments[0] + ' canvas');"
        "return Array.from(canvas.getContext('2d')"
        ".getImageData(0, 0, canvas.width, canvas.height).data);", number)


def test_table_has_a_row_per_level_in_order_with_its_facts(page, pack):
    table = cell_texts(page)
    assert [row[1] for row in table] == pack["names"]
    for row, facts in zip(table, pack["facts"]):
        index, name, status, version, layout, size, events, file_size = row
        if facts["ok"]:
            assert status == "sound"
        else:
            assert status.startswith("damaged")
            for problem in facts["problems"]:
                assert problem in status
        assert version == (str(facts["version"]) if facts["version"] is not None else "unknown")
        assert layout == (facts["layout"] or "unknown")
        if facts["eventMap"] is None:
            assert (size, events) == ("unknown", "unknown")
        else:
            event_map = facts["eventMap"]
            assert size == f"{event_map['width']} \u00d7 {event_map['height']}"
            assert events.replace(",", "") == str(event_map["usedCells"])
    sizes = [os.path.getsize(pack["folder"] / name) for name in pack["names"]]
    assert [int(row[7].replace(",", "")) for row in table] == sizes


@pytest.mark.parametrize("column, key", [
    ("Level", lambda facts, size: facts["path"]),
    ("Events", lambda facts, size: (facts["eventMap"] is not None,
                                    facts["eventMap"] and facts["eventMap"]["usedCells"])),
    ("File size", lambda facts, size: size),
    ("Status", lambda facts, size: (len(facts["problems"]), facts["problems"])),
])
def test_columns_sort_both_ways(page, pack, column, key):
    sizes = [os.path.getsize(pack["folder"] / name) for name in pack["names"]]
    keyed = [(key(facts, size), index) for index, (facts, size) in
             enumerate(zip(pack["facts"], sizes))]
    ascending = [pack["names"][index] for _, index in sorted(keyed)]
    descending = [pack["names"][index] for _, index in
                  sorted(keyed, key=lambda item: (item[0], -item[1]), reverse=True)]
    header = page.find_element(By.XPATH, f"//th[text()='{column}']")
    header.click()
    assert [row[1] for row in cell_texts(page)] == ascending
    header.click()
    assert [row[1] for row in cell_texts(page)] == descending
    page.find_element(By.XPATH, "//th[text()='#']").click()
    assert [row[1] for row in cell_texts(page)] == pack["names"]


@pytest.mark.parametrize("query, shown", [
    ("ZETA", ["zeta.lvl"]),
    ("does not decode", ["cave.lvl"]),
    ("fewer than", ["short.lvl"]),
    ("no such level", []),
])
def test_filter_hides_rows_that_do_not_match(page, pack, query, shown):
    box = page.find_element(By.ID, "filter")
    box.send_keys(query)
    assert [row.find_elements(By.TAG_NAME, "td")[1].text for row in rows(page)
            if row.is_displayed()] == shown
    assert page.find_element(By.ID, "level-1").is_displayed() == ("zeta.lvl" in shown)
    box.clear()
    box.send_keys(" ")
    assert all(row.is_displayed() for row in rows(page))


@pytest.mark.parametrize("cell, text", SAMPLE_CELLS)
def test_hovering_a_cell_names_it(page, cell, text):
    canvas = page.find_element(By.CSS_SELECTOR, "#level-1 canvas")
    page.execute_script("arguments[0].scrollIntoView()", canvas)
    width, height = canvas.size["width"], canvas.size["height"]
    x, y = cell
    # Offsets are from the canvas's centre.
    ActionChains(page).move_to_element_with_offset(
        canvas, int((x + 0.5) * width / 16 - width / 2),
        int((y + 0.5) * height / 8 - height / 2)).perform()
    assert page.find_element(By.CSS_SELECTOR, "#level-1 .cell").text == text


@pytest.mark.parametrize("event_type, cells", [
    (230, [(8, 2), (9, 2)]),
    (21, [(12, 3), (13, 3)]),
    (45, [(4, 6)]),
])
def test_a_legend_entry_highlights_exactly_its_cells(page, event_type, cells):
    before = pixels(page, 1)
    button = page.find_element(By.CSS_SELECTOR, f"#level-1 .legend button[data-type='{event_type}']")
    button.click()
    after = pixels(page, 1)
    changed = {(pixel % 16, pixel // 16) for pixel in range(len(before) // 4)
               if before[4 * pixel:4 * pixel + 4] != after[4 * pixel:4 * pixel + 4]}
    assert changed == set(cells)
    button.click()
    assert pixels(page, 1) == before


def test_maps_are_drawn_when_they_come_into_view(page, pack):
    last = len(pack["names"])
    drawn = "return document.querySelector('#level-' + arguments[0] + ' canvas').dataset.drawn"
    assert page.execute_script(drawn, last) is None
    page.execute_script(
        "document.querySelector('#level-' + arguments[0]).scrollIntoView()", last)
    wait_until_drawn(page, last)


def test_damaged_levels_show_only_a_whole_map(page):
    # cave.lvl's event map does not decode; short.lvl is cut within stream 3, after its map.
    for number, has_map in ((2, False), (4, True)):
        section = page.find_element(By.ID, f"level-{number}")
        assert (section.find_elements(By.TAG_NAME, "canvas") != []) == has_map
        assert ("damaged" in section.text) != has_map


def test_page_is_self_contained_and_small(pack):
    page = pack["page"].read_bytes()
    assert re.search(rb"(https?|ftp)://|//[a-z0-9.-]+\.[a-z]{2,}/", page, re.IGNORECASE) is None
    stream_1 = sum(facts["streams"][1]["compressedSize"] for facts in pack["facts"]
                   if facts["streams"] is not None)
    assert len(page) <= 1.4 * stream_1 + 2048 * len(pack["names"])


def test_report_errors(tmp_path):
    make_level("sample", str(tmp_path / "a.lvl"))
    # A folder that does not exist is refused before any level is read.
    run = subprocess.run([INSPECT, "--html", "none/r.html", "a.lvl"],
                         cwd=tmp_path, capture_output=True, text=True)
    assert (run.returncode, run.stdout) == (2, "")
    assert "is not a folder" in run.stderr
    # A report that cannot be written (its name is a folder) is said on standard error.
    (tmp_path / "taken.html").mkdir()
    run = subprocess.run([INSPECT, "--html", "taken.html", "a.lvl"], cwd=tmp_path,
                         capture_output=True, text=True)
    assert run.returncode == 1
    assert run.stderr.startswith("levelkit-inspect: taken.html: cannot write (")
    assert run.stdout.startswith("a.lvl: sound")
