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
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select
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
    header = page.find_element(By.XPATH, f"//th/button[text()='{column}']")
    header.click()
    assert [row[1] for row in cell_texts(page)] == ascending
    header.click()
    assert [row[1] for row in cell_texts(page)] == descending
    page.find_element(By.XPATH, "//th/button[text()='#']").click()
    assert [row[1] for row in cell_texts(page)] == pack["names"]


@pytest.mark.parametrize("query, shown", [
    ("ZETA", ["zeta.lvl"]),
    ("does not decode", ["cave.lvl"]),
    ("fewer than", ["short.lvl"]),
    ("no such level", []),
    ("damaged", ["cave.lvl", "short.lvl"]),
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


def view_of(browser, number):
    """Where the view of level `number` looks: CSS pixels a cell, the cell at its top left corner
    (fractions of a cell), and its size."""
    return browser.execute_script(
        "const v = document.querySelector('#level-' + arguments[0] + ' .viewport');"
        "return {scale: +v.dataset.scale, left: +v.dataset.left, top: +v.dataset.top,"
        "        width: v.clientWidth, height: v.clientHeight};", number)


def point_of(view, cell):
    """The centre of `cell` in the view, in CSS pixels from its top left corner."""
    return ((cell[0] + 0.5 - view["left"]) * view["scale"],
            (cell[1] + 0.5 - view["top"]) * view["scale"])


def cell_colours(browser, number, cells):
    """The colour the view of level `number` shows at the centre of each cell."""
    view = view_of(browser, number)
    points = [point_of(view, cell) for cell in cells]
    return browser.execute_script(
        "const canvas = document.querySelector('#level-' + arguments[0] + ' .viewport canvas');"
        "const context = canvas.getContext('2d'); const ratio = canvas.width / canvas.clientWidth;"
        "return arguments[1].map(([x, y]) => Array.from("
        "  context.getImageData(Math.floor(x * ratio), Math.floor(y * ratio), 1, 1).data.slice(0, 3)));",
        number, points)


def show(browser, number):
    browser.execute_script(
        "document.querySelector('#level-' + arguments[0] + ' .viewport').scrollIntoView()", number)
    wait_until_drawn(browser, number)


def hover(browser, number, cell):
    viewport = browser.find_element(By.CSS_SELECTOR, f"#level-{number} .viewport")
    view = view_of(browser, number)
    x, y = point_of(view, cell)
    # Offsets are from the element's centre.
    ActionChains(browser).move_to_element_with_offset(
        viewport, int(x - view["width"] / 2), int(y - view["height"] / 2)).perform()


def largest_map(pack):
    """The number of the level with the widest map, and its width and height."""
    index = max(range(len(pack["facts"])), key=lambda i: (pack["facts"][i]["eventMap"] or {})
                .get("width", 0))
    event_map = pack["facts"][index]["eventMap"]
    return index + 1, event_map["width"], event_map["height"]


@pytest.mark.parametrize("cell, text", SAMPLE_CELLS)
def test_hovering_a_cell_marks_it_and_reads_it_out_beside_the_pointer(page, cell, text):
    show(page, 1)
    hover(page, 1, cell)
    word = page.find_element(By.CSS_SELECTOR, "#level-1 .cell").text
    assert word.startswith(text + ", word 0x") and len(word) == len(text) + 17
    readout = page.find_element(By.CSS_SELECTOR, "#level-1 .readout")
    assert readout.is_displayed()
    assert readout.text.splitlines()[0] == text.split(") ")[0] + ")"
    # The read-out sits within the view, next to the pointer.
    box = page.execute_script(
        "const r = arguments[0].getBoundingClientRect(),"
        "      v = arguments[0].parentNode.getBoundingClientRect();"
        "return [r.left - v.left, r.top - v.top, r.right - v.left, r.bottom - v.top, v.width,"
        "        v.height];", readout)
    view = view_of(page, 1)
    x, y = point_of(view, cell)
    assert box[0] >= 0 and box[1] >= 0 and box[2] <= box[4] and box[3] <= box[5]
    assert min(abs(box[0] - x), abs(box[2] - x)) < 40 and min(abs(box[1] - y), abs(box[3] - y)) < 40
    # The marker rings the cell: its edge is drawn over the map's colour, its centre is not.
    edge = page.execute_script(
        "const c = document.querySelector('#level-1 .viewport canvas').getContext('2d');"
        "return Array.from(c.getImageData(arguments[0], arguments[1], 1, 1).data.slice(0, 3));",
        int(x), int(y - view["scale"] / 2 + 1))
    assert edge in ([255, 255, 255], [0, 0, 0])
    assert cell_colours(page, 1, [cell]) != [edge] or cell == (0, 0)
    # Leaving the map clears both.
    ActionChains(page).move_to_element(page.find_element(By.TAG_NAME, "h1")).perform()
    assert not readout.is_displayed()


def test_a_tapped_cell_is_marked(page):
    show(page, 1)
    view = view_of(page, 1)
    box = page.execute_script("return arguments[0].getBoundingClientRect().toJSON()",
                              page.find_element(By.CSS_SELECTOR, "#level-1 .viewport"))
    x, y = point_of(view, (8, 2))
    touch = {"x": box["left"] + x, "y": box["top"] + y}
    page.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [touch]})
    page.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
    assert page.find_element(By.CSS_SELECTOR, "#level-1 .cell").text.startswith(
        "(8, 2) 230 Warp, warp id 7")
    assert page.find_element(By.CSS_SELECTOR, "#level-1 .readout").is_displayed()


def test_a_large_map_opens_legible_and_zooms_and_pans(page, pack):
    number, width, height = largest_map(pack)
    show(page, number)
    view = view_of(page, number)
    assert view["scale"] >= 4 and (view["left"], view["top"]) == (0, 0)
    assert width * view["scale"] > view["width"], "the fixture's widest map should need panning"
    viewport = page.find_element(By.CSS_SELECTOR, f"#level-{number} .viewport")

    def centre_cell(v):
        return (v["left"] + v["width"] / 2 / v["scale"], v["top"] + v["height"] / 2 / v["scale"])

    # The buttons zoom about the centre.
    before = view_of(page, number)
    page.find_element(By.CSS_SELECTOR, f"#level-{number} button[aria-label='Zoom in']").click()
    after = view_of(page, number)
    assert after["scale"] == 2 * before["scale"]
    assert centre_cell(after) == pytest.approx(centre_cell(before), abs=0.01)
    # Dragging pans by the distance dragged.
    ActionChains(page).move_to_element(viewport).click_and_hold().move_by_offset(-120, -40) \
        .release().perform()
    dragged = view_of(page, number)
    assert dragged["left"] == pytest.approx(after["left"] + 120 / after["scale"], abs=0.01)
    assert dragged["top"] == pytest.approx(after["top"] + 40 / after["scale"], abs=0.01)
    # Ctrl + wheel zooms about the pointer: the cell under it stays.
    box = page.execute_script("return arguments[0].getBoundingClientRect().toJSON()", viewport)
    under = (dragged["left"] + 100 / dragged["scale"], dragged["top"] + 50 / dragged["scale"])
    page.execute_script(
        "arguments[0].dispatchEvent(new WheelEvent('wheel', {deltaY: -100, ctrlKey: true,"
        " clientX: arguments[1], clientY: arguments[2], bubbles: true, cancelable: true}))",
        viewport, box["left"] + 100, box["top"] + 50)
    wheeled = view_of(page, number)
    assert wheeled["scale"] > dragged["scale"]
    # (within a pixel: the event's position is whole pixels, the view's box is not)
    assert (wheeled["left"] + 100 / wheeled["scale"], wheeled["top"] + 50 / wheeled["scale"]) \
        == pytest.approx(under, abs=1 / dragged["scale"])
    # Two fingers pinching apart zoom in.
    centre = (box["left"] + box["width"] / 2, box["top"] + box["height"] / 2)
    fingers = lambda spread: [{"x": centre[0] - spread, "y": centre[1], "id": 0},
                              {"x": centre[0] + spread, "y": centre[1], "id": 1}]
    for kind, spread in (("touchStart", 20), ("touchMove", 40), ("touchMove", 80)):
        page.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": fingers(spread)})
    page.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
    pinched = view_of(page, number)
    assert pinched["scale"] == pytest.approx(min(64, 4 * wheeled["scale"]), rel=0.05)
    # Fit shows the whole map, which pans no further.
    page.find_element(By.CSS_SELECTOR, f"#level-{number} button[aria-label='Show the whole map']") \
        .click()
    fitted = view_of(page, number)
    assert width * fitted["scale"] <= fitted["width"] + 0.5
    assert height * fitted["scale"] <= fitted["height"] + 0.5


def test_the_keyboard_reaches_and_works_everything(page, pack):
    body = page.find_element(By.TAG_NAME, "body")
    # The first Tab reaches the skip link, which leads past the table.
    body.send_keys(Keys.TAB)
    skip = page.switch_to.active_element
    assert skip.text == "Skip to the maps"
    skip.send_keys(Keys.ENTER)
    assert page.switch_to.active_element.get_attribute("id") == "maps"
    # The headings sort with Enter.
    heading = page.find_element(By.XPATH, "//th/button[text()='Level']")
    heading.send_keys(Keys.ENTER)
    assert [row[1] for row in cell_texts(page)] == sorted(pack["names"])
    heading.send_keys(Keys.ENTER)
    assert [row[1] for row in cell_texts(page)] == sorted(pack["names"], reverse=True)
    # A selected map: arrows move the marker, Shift pans, + and - zoom, 0 fits, Escape clears.
    number, _, _ = largest_map(pack)
    show(page, number)
    viewport = page.find_element(By.CSS_SELECTOR, f"#level-{number} .viewport")
    viewport.click()
    viewport.send_keys(Keys.ESCAPE)
    start = view_of(page, number)
    viewport.send_keys(Keys.ARROW_RIGHT)
    first = page.find_element(By.CSS_SELECTOR, f"#level-{number} .cell").text
    viewport.send_keys(Keys.ARROW_RIGHT, Keys.ARROW_DOWN)
    x, y = (int(value) for value in first[1:first.index(")")].split(", "))
    assert page.find_element(By.CSS_SELECTOR, f"#level-{number} .cell").text.startswith(
        f"({x + 1}, {y + 1}) ")
    viewport.send_keys(Keys.SHIFT + Keys.ARROW_RIGHT)
    assert view_of(page, number)["left"] > start["left"]
    viewport.send_keys("+")
    assert view_of(page, number)["scale"] == 2 * start["scale"]
    viewport.send_keys("-", "-")
    assert view_of(page, number)["scale"] < start["scale"]
    viewport.send_keys(Keys.ESCAPE)
    assert page.find_element(By.CSS_SELECTOR, f"#level-{number} .cell").text.strip() == ""
    # The legend highlights from the keyboard too.
    legend = page.find_element(By.CSS_SELECTOR, f"#level-{number} .legend button")
    legend.send_keys(Keys.SPACE)
    assert legend.get_attribute("aria-pressed") == "true"


@pytest.mark.parametrize("event_type, cells", [
    (230, [(8, 2), (9, 2)]),
    (21, [(12, 3), (13, 3)]),
    (45, [(4, 6)]),
])
def test_a_legend_entry_keeps_its_cells_and_dims_the_others(page, event_type, cells):
    show(page, 1)
    every = [(x, y) for y in range(8) for x in range(16)]
    before = cell_colours(page, 1, every)
    button = page.find_element(By.CSS_SELECTOR, f"#level-1 .legend button[data-type='{event_type}']")
    button.click()
    after = cell_colours(page, 1, every)
    for cell, old, new in zip(every, before, after):
        if cell in cells or old == [0, 0, 0]:
            assert new == old, cell
        else:
            assert new == [value >> 2 for value in old], cell
    others = page.find_elements(By.CSS_SELECTOR, "#level-1 .legend button[aria-pressed='false']")
    assert others and all(float(other.value_of_css_property("opacity")) < 0.5 for other in others)
    button.click()
    assert cell_colours(page, 1, every) == before


def test_maps_are_drawn_near_the_view_and_released_far_from_it(page, pack):
    last = len(pack["names"])
    canvas = "return document.querySelector('#level-' + arguments[0] + ' .viewport canvas') !== null"
    assert not page.execute_script(canvas, last)
    show(page, last)
    page.execute_script("window.scrollTo(0, 0)")
    WebDriverWait(page, 10).until(lambda driver: not driver.execute_script(canvas, last))
    # Drawn again on the way back, where it was left.
    show(page, last)


def test_each_section_is_headed_by_its_facts(page, pack):
    # cave.lvl's event map does not decode; short.lvl is cut within stream 3, after its map.
    for number, facts in enumerate(pack["facts"], 1):
        section = page.find_element(By.ID, f"level-{number}")
        head = section.find_element(By.CLASS_NAME, "facts").text
        assert head.startswith("sound" if facts["ok"] else "damaged")
        for problem in facts["problems"]:
            assert problem in section.text
        if facts["eventMap"] is not None:
            assert f"{facts['eventMap']['width']} \u00d7 {facts['eventMap']['height']} cells" in head
        if facts["version"] is not None:
            assert f"version {facts['version']}" in head
        back = section.find_element(By.LINK_TEXT, "back to the table")
        assert back.get_attribute("href").endswith(f"#row-{number}")
    # Facts are set apart by a dot with a space on each side.
    assert page.execute_script(
        "return getComputedStyle(document.querySelector('#level-1 .facts > :nth-child(2)'),"
        " '::before').content") == '"\u00a0\u00b7 "'
    assert page.find_elements(By.CSS_SELECTOR, "#level-2 canvas, #level-2 .viewport") == []
    assert page.find_elements(By.CSS_SELECTOR, "#level-4 .viewport") != []


def shown_names(browser):
    return [row.find_elements(By.TAG_NAME, "td")[1].text for row in rows(browser)
            if row.is_displayed()]


def levels_with(pack, test):
    return [name for name, facts in zip(pack["names"], pack["facts"]) if test(facts)]


def test_filters_by_status_event_type_and_identifier_and_the_address_keeps_them(page, pack):
    Select(page.find_element(By.ID, "status-filter")).select_by_value("damaged")
    assert shown_names(page) == levels_with(pack, lambda facts: not facts["ok"])
    assert "status=damaged" in page.current_url
    Select(page.find_element(By.ID, "status-filter")).select_by_value("sound")
    Select(page.find_element(By.ID, "type-filter")).select_by_value("230")
    warp = levels_with(pack, lambda facts: facts["ok"] and any(
        entry["type"] == 230 for entry in facts.get("events") or []))
    assert shown_names(page) == warp and "zeta.lvl" in warp
    identifier = page.find_element(By.ID, "id-filter")
    identifier.send_keys("warp 7")
    assert "zeta.lvl" in shown_names(page)
    link = page.current_url
    assert "type=230" in link and "id=warp+7" in link
    identifier.clear()
    identifier.send_keys("warp 250")
    assert "zeta.lvl" not in shown_names(page)
    identifier.clear()
    identifier.send_keys("no number")
    assert shown_names(page) == [] and identifier.get_attribute("aria-invalid") == "true"
    # The link opens the same view.
    page.get(link)
    assert shown_names(page) == [name for name in warp if name == "zeta.lvl" or name in
                                 levels_with(pack, lambda facts: 7 in (facts.get("ids") or {})
                                             .get("warp", []))]
    assert Select(page.find_element(By.ID, "type-filter")).first_selected_option \
        .get_attribute("value") == "230"
    assert page.find_element(By.ID, "id-filter").get_attribute("value") == "warp 7"
    assert page.find_element(By.ID, "level-2").is_displayed() is False


@pytest.mark.parametrize("address", ["?status=Damaged", "?type=abc", "?type=999", "?type=230.0"])
def test_a_list_filter_the_page_has_no_option_for_shows_any(page, pack, address):
    page.get(pack["page"].as_uri() + address)
    assert all(row.is_displayed() for row in rows(page))
    assert page.execute_script(
        "return [...document.querySelectorAll('#filters select')].map((box) => box.selectedIndex)"
    ) == [0, 0]


# Maps of odd shapes (make-level map: a warp in the first cell): no cells at all, one cell, and a
# single row or column as long as a drawn map may be.
ODD_MAPS = [((0, 0), False), ((0, 8), False), ((16, 0), False), ((1, 1), True),
            ((16384, 1), True), ((1, 16384), True)]


def test_maps_of_odd_shapes(browser, tmp_path):
    names = []
    for (width, height), _ in ODD_MAPS:
        names.append(f"{width}x{height}.lvl")
        make_level("map", str(tmp_path / names[-1]), str(width), str(height))
    run = subprocess.run([INSPECT, "--html", "odd.html", *names], cwd=tmp_path,
                         capture_output=True, text=True)
    assert (run.returncode, run.stderr) == (0, "")
    browser.get_log("browser")  # what earlier tests left
    browser.get((tmp_path / "odd.html").as_uri())
    for number, (_, drawn) in enumerate(ODD_MAPS, 1):
        section = browser.find_element(By.ID, f"level-{number}")
        if not drawn:
            assert section.find_element(By.CLASS_NAME, "note").text == "The event map has no cells."
            assert section.find_elements(By.CLASS_NAME, "viewport") == []
            continue
        show(browser, number)
        view = view_of(browser, number)
        assert view["scale"] >= 4 and 0 < view["width"] and 0 < view["height"]
        hover(browser, number, (0, 0))
        assert section.find_element(By.CLASS_NAME, "cell").text.startswith(
            "(0, 0) 230 Warp, warp id 7")
        assert section.find_element(By.CLASS_NAME, "readout").is_displayed()
    errors = [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]
    assert errors == []


def test_a_map_the_browser_cannot_decode_is_said_once(browser, pack, tmp_path):
    # The first level's stream 1 swapped for bytes that are no zlib data, as a browser whose
    # decoder refuses what the library reads would see it.
    text = pack["page"].read_text()
    start = text.index('<script>addMap(0,"') + len('<script>addMap(0,"')
    broken = tmp_path / "broken.html"
    broken.write_text(text[:start] + "AAAAAAAA" + text[text.index('"', start):])
    browser.get_log("browser")  # what earlier tests left
    browser.get(broken.as_uri())
    note = "This browser could not decode the event map."
    WebDriverWait(browser, 20).until(
        lambda driver: driver.find_element(By.CSS_SELECTOR, "#level-1 .note").text == note)
    # Away and back, and printed: still the note, and no error.
    show(browser, len(pack["names"]))
    browser.execute_script("window.scrollTo(0, 0)")
    browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    try:
        WebDriverWait(browser, 20).until(lambda driver: driver.execute_script(
            "return document.body.dataset.printReady === 'true'"))
    finally:
        browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})
    assert browser.find_element(By.CSS_SELECTOR, "#level-1 .note").text == note
    assert [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"] == []


def test_print_style_shows_the_table_and_every_map(page, pack):
    page.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    try:
        WebDriverWait(page, 20).until(lambda driver: driver.execute_script(
            "return document.body.dataset.printReady === 'true'"))
        assert page.execute_script(
            "const box = document.getElementById('table-box');"
            "return box.scrollHeight <= box.clientHeight + 1")
        assert not page.find_element(By.ID, "filters").is_displayed()
        with_maps = [number for number, facts in enumerate(pack["facts"], 1)
                     if facts["eventMap"] is not None and number != 2]
        painted = page.execute_script(
            "return arguments[0].map((n) => {"
            "  const canvas = document.querySelector('#level-' + n + ' .viewport canvas');"
            "  if (!canvas || canvas.width === 0) return 0;"
            "  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;"
            "  let lit = 0; for (let i = 0; i < data.length; i += 4) lit += data[i] + data[i + 1] + data[i + 2] > 0;"
            "  return lit; })", with_maps)
        assert all(count > 0 for count in painted), painted
    finally:
        page.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})


def luminance(css_colour):
    red, green, blue = (int(value) for value in re.findall(r"\d+", css_colour)[:3])
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


@pytest.mark.parametrize("scheme, dark", [("dark", True), ("light", False)])
def test_the_theme_follows_the_system(page, scheme, dark):
    page.execute_cdp_cmd("Emulation.setEmulatedMedia",
                         {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
    try:
        body = page.find_element(By.TAG_NAME, "body")
        background = luminance(body.value_of_css_property("background-color"))
        text = luminance(body.value_of_css_property("color"))
        assert (background < 60 and text > 180) if dark else (background > 200 and text < 80)
    finally:
        page.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})


def test_phone_layout(browser, pack):
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
    try:
        browser.get(pack["page"].as_uri())
        wait_until_drawn(browser, 1)
        assert browser.execute_script(
            "return document.documentElement.scrollWidth <= window.innerWidth")
        number, _, _ = largest_map(pack)
        show(browser, number)
        view = view_of(browser, number)
        assert view["scale"] >= 4 and view["width"] <= 390
        # The legend goes under the map.
        assert browser.execute_script(
            "const s = document.getElementById('level-' + arguments[0]);"
            "return s.querySelector('.legend').getBoundingClientRect().top >="
            "       s.querySelector('.viewport').getBoundingClientRect().bottom", number)
        # A long name breaks within its cell.
        long_name = "x" * 120 + ".lvl"
        make_level("sample", str(pack["folder"] / long_name))
        subprocess.run([INSPECT, "--html", "long.html", long_name], cwd=pack["folder"], check=True,
                       capture_output=True)
        browser.get((pack["folder"] / "long.html").as_uri())
        assert browser.execute_script(
            "const box = document.getElementById('table-box');"
            "return box.scrollWidth <= box.clientWidth")
    finally:
        browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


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
    # A report name taken by a folder is refused before any level is read.
    (tmp_path / "taken.html").mkdir()
    run = subprocess.run([INSPECT, "--html", "taken.html", "a.lvl"], cwd=tmp_path,
                         capture_output=True, text=True)
    assert (run.returncode, run.stdout) == (2, "")
    assert "'taken.html' is not a regular file" in run.stderr


def run_on_terminal(args, cwd):
    """Runs levelkit-inspect with standard output on a pseudo-terminal; its status and output."""
    import pty
    primary, secondary = pty.openpty()
    process = subprocess.Popen([INSPECT, *args], cwd=cwd, stdout=secondary, stderr=subprocess.PIPE)
    os.close(secondary)
    output = b""
    while True:
        try:
            chunk = os.read(primary, 65536)
        except OSError:  # the terminal's other side has closed
            break
        if not chunk:
            break
        output += chunk
    os.close(primary)
    return process.wait(), output.decode().replace("\r\n", "\n"), process.stderr.read().decode()


def test_on_a_terminal_the_report_ends_in_a_summary_line(pack):
    if os.environ.get("LEVELKIT_TARGET") == "windows":
        pytest.skip("wine's console writes its own control sequences to a terminal")
    folder = pack["folder"]
    status, output, errors = run_on_terminal(["--html", "terminal.html", *pack["names"]], folder)
    damaged = sum(1 for facts in pack["facts"] if not facts["ok"])
    total = len(pack["names"])
    assert (status, errors) == (1, "")
    assert output == (f"{total} levels, {total - damaged} sound, {damaged} damaged; "
                      "report written to terminal.html\n")
    assert (folder / "terminal.html").read_bytes() == pack["page"].read_bytes()
    # --json is written as ever.
    status, output, _ = run_on_terminal(["--json", "--html", "terminal.html", "zeta.lvl"], folder)
    assert status == 0 and json.loads(output)["path"] == "zeta.lvl"
