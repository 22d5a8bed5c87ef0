"""Levels as objects: views, statistics, the tile swap and what to_bytes() and save() write."""

import gc
import os
import subprocess
import sys
import zlib

import numpy as np
import pytest

import levelkit
from conftest import check_header_totals, copy, file_streams, make_level, run_levelkit


def test_untouched_level_saves_byte_identical(level_path, tmp_path):
    original = level_path.read_bytes()
    level = levelkit.Level.load(level_path)
    assert level.to_bytes() == original
    level.save()
    level.save(tmp_path / "copy.lvl")
    assert level_path.read_bytes() == original
    assert (tmp_path / "copy.lvl").read_bytes() == original


def test_sample_views_see_the_streams(tmp_path):
    level = levelkit.Level.load(make_level(tmp_path / "a.lvl", "sample", "large"))
    assert (level.version, level.layout) == (0x203, "large")
    assert level.events.shape == (8, 16)
    assert level.events[0, 3] == 95 | 3 << 12 and level.events[6, 4] == 45
    assert level.dictionary.tolist() == [[0, 1, 2, 3], [1, 5, 1, 2], [4, 5, 6, 0x4007]]
    assert [a.frames.tolist() for a in level.animations] == [[1, 2, 3], [0x8005, 6]]
    # Each view is the level's memory, not a copy.
    level.events[2, 5] = 77
    level.dictionary[1, 1] = 9
    level.animations[0].frames[2] = 4
    assert (level.events[2, 5], level.dictionary[1, 1], level.animations[0].frames[2]) == (77, 9, 4)


# Each edit goes through one view, so exactly one stream must be compressed again.
EDITS = {
    "events": (1, lambda level: level.events.__setitem__((-1, -1), 0xFEED)),
    "dictionary": (2, lambda level: level.dictionary.__setitem__((0, 0), 0x0BAD)),
    "animation": (0, lambda level: level.animations[-1].frames.__setitem__(0, 0x0ACE)),
}


@pytest.mark.parametrize("edit", EDITS, ids=str)
@pytest.mark.parametrize("seed", [1, 4, 5])  # levels of both layouts with animations
def test_a_write_through_a_view_reencodes_that_stream_alone(tmp_path, edit, seed):
    changed, apply = EDITS[edit]
    path = make_level(tmp_path / "a.lvl", "random", seed)
    original = file_streams(path.read_bytes())
    level = levelkit.Level.load(path)
    apply(level)

    data = level.to_bytes()
    check_header_totals(data)
    streams = file_streams(data)
    for n in range(4):
        if n == changed:
            assert streams[n] != original[n]
            assert streams[n] == zlib.compress(zlib.decompress(streams[n]), 9)
        else:
            assert streams[n] == original[n]
    again = levelkit.Level.from_bytes(data)
    for name in ("events", "dictionary"):
        assert np.array_equal(getattr(again, name), getattr(level, name))
    assert [a.frames.tolist() for a in again.animations] == [
        a.frames.tolist() for a in level.animations
    ]


def test_views_outlive_their_level(tmp_path):
    level = levelkit.Level.load(make_level(tmp_path / "a.lvl", "sample", "small"))
    views = [level.events, level.dictionary, level.animations[1].frames]
    copies = [view.copy() for view in views]
    del level
    gc.collect()
    for view, kept in zip(views, copies):
        assert np.array_equal(view, kept)
        view.flat[0] += 1


def stats_report(name, stats):
    """The statistics report as the levelkit command writes it."""
    lines = ["Stats for level:", name, "", "IDs used:"]
    for key, label in (("trigger", "TriggerID"), ("text", "TextID"), ("warp", "WarpID")):
        lines += [f"{label}: {i}" for i in stats[key]]
    lines += ["", "Events used:"]
    names = levelkit.EVENT_NAMES
    lines += [f"{names[t]:>32}: {count}x" for t, count in sorted(stats["events"].items())]
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("seed", range(20))
def test_stats_equal_the_report(tmp_path, seed):
    make_level(tmp_path / "a.lvl", "random", seed)
    run_levelkit("a.lvl", cwd=tmp_path)
    stats = levelkit.Level.load(tmp_path / "a.lvl").stats()
    assert stats_report("a.lvl", stats) == (tmp_path / "a.lvl.stats.txt").read_text()


# First match wins (1 -> 2, not 7), no chaining (1 -> 2 stays 2), flag bits kept (0x4007, 0x8005).
CROSSED = [(1, 2), (2, 1), (1, 7), (5, 3), (7, 8)]


@pytest.mark.parametrize("swap_list", ["crossed", "generated"])
@pytest.mark.parametrize("layout", ["small", "large"])
def test_swap_gives_the_tools_bytes(tmp_path, layout, swap_list):
    list_path = tmp_path / "swap.txt"
    if swap_list == "crossed":
        pairs = CROSSED
        list_path.write_text("".join(f"{a} {b}\n" for a, b in pairs))
    else:
        numbers = [int(n) for n in make_level(list_path, "swaplist").read_text().split()]
        pairs = list(zip(numbers[::2], numbers[1::2]))
    tool = make_level(tmp_path / "tool.lvl", "sample", layout)
    ours = copy(tool, tmp_path / "ours.lvl")
    original = tool.read_bytes()

    run_levelkit(tool, list_path)
    level = levelkit.Level.load(ours)
    level.swap_tiles(pairs)
    level.save()
    assert ours.read_bytes() == tool.read_bytes()
    if swap_list == "crossed":
        assert ours.read_bytes() != original
        assert level.dictionary.tolist() == [[0, 2, 1, 3], [2, 3, 2, 1], [4, 3, 6, 0x4008]]
        assert [a.frames.tolist() for a in level.animations] == [[2, 1, 3], [0x8003, 6]]


def test_swap_takes_any_iterable_of_pairs(tmp_path):
    level = levelkit.Level.load(make_level(tmp_path / "a.lvl", "sample", "large"))
    level.swap_tiles(zip([1, 2], [2, 1]))
    level.swap_tiles(pair for pair in [[4, 5]])
    assert level.dictionary.tolist() == [[0, 2, 1, 3], [2, 5, 2, 1], [5, 5, 6, 0x4007]]


@pytest.mark.parametrize(
    "pairs, error",
    [
        ([(1, 2), (4096, 1)], levelkit.UsageError),  # tile numbers have twelve bits
        ([(1, -1)], levelkit.UsageError),
        ([(1, 2), (3,)], TypeError),
        ([(1, 2), ("3", 4)], TypeError),
        ([(1, 2), 3], TypeError),
    ],
)
def test_swap_rejects_what_is_not_a_pair_of_tile_numbers(tmp_path, pairs, error):
    level = levelkit.Level.load(make_level(tmp_path / "a.lvl", "sample", "large"))
    with pytest.raises(error) as raised:
        level.swap_tiles(pairs)
    if error is levelkit.UsageError:
        assert isinstance(raised.value, ValueError) and raised.value.kind == "misuse"
    assert level.dictionary[0, 1] == 1


# Each kind of damage and the start of the library's sentence for it.
DAMAGED = {
    "cannot-open": "bad.lvl: cannot open (No such file or directory)",
    "short-file": "bad.lvl: the level is shorter than its header and streams (",
    "stream-corrupt": "bad.lvl: stream 1 does not decode (corrupt data)",
    "stream-overrun": "bad.lvl: stream 1 decodes past its recorded ",
    "info-too-short": "bad.lvl: the level information is shorter than its layout (",
    "event-map-too-short": "bad.lvl: the event map is shorter than its cells need (",
}


@pytest.mark.parametrize("kind", DAMAGED)
def test_damaged_level_raises_the_librarys_sentence(tmp_path, monkeypatch, kind):
    monkeypatch.chdir(tmp_path)
    if kind != "cannot-open":
        make_level("bad.lvl", "damaged", kind)
    expected = FileNotFoundError if kind == "cannot-open" else levelkit.FormatError
    with pytest.raises(expected) as raised:
        levelkit.Level.load("bad.lvl")
    assert isinstance(raised.value, levelkit.Error)
    assert raised.value.kind is levelkit.ErrorKind(kind)
    assert str(raised.value).startswith(DAMAGED[kind])
    if kind != "cannot-open":
        with pytest.raises(levelkit.FormatError) as raised:
            levelkit.Level.from_bytes(open("bad.lvl", "rb").read())
        assert raised.value.kind == kind and isinstance(raised.value, ValueError)
        assert not str(raised.value).startswith("bad.lvl")


# Run in a child process: the file-size limit would hold for everything after it.
FAILING_SAVE = """
import errno, resource, signal, sys
import levelkit
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
level = levelkit.Level.load(sys.argv[1])
level.events[0, 0] += 1
resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
try:
    level.save()
except levelkit.FileError as error:
    assert (error.errno, error.filename) == (errno.EFBIG, sys.argv[1]), (error.errno, error.filename)
    print(error.kind)
    print(error)
"""


def test_failed_save_leaves_the_file_as_it_was(tmp_path):
    path = make_level(tmp_path / "a.lvl", "sample", "large")
    original = path.read_bytes()
    done = subprocess.run([sys.executable, "-c", FAILING_SAVE, str(path)], check=True,
                          capture_output=True, text=True)
    kind, message = done.stdout.split("\n", 1)
    assert kind == "write-failed"
    assert message.startswith(f"{path}: cannot write (")
    assert path.read_bytes() == original
    assert os.listdir(tmp_path) == ["a.lvl"]


def test_save_without_a_path_needs_a_loaded_level(tmp_path):
    data = make_level(tmp_path / "a.lvl", "sample", "small").read_bytes()
    with pytest.raises(levelkit.UsageError) as raised:
        levelkit.Level.from_bytes(data).save()
    assert raised.value.kind == "misuse"


def test_text_round_trips_and_carries_an_edit(level_path):
    level = levelkit.Level.load(level_path)
    text = level.to_text()
    assert text.startswith("levelkit-dump 1\n")
    built = levelkit.Level.from_text(text)
    assert np.array_equal(built.events, level.events)
    assert np.array_equal(built.dictionary, level.dictionary)
    # Stream 3 of a random level was compressed at another level: only its size in the header
    # differs, and a second round changes nothing.
    text = built.to_text()
    assert levelkit.Level.from_text(text).to_text() == text
    assert levelkit.Level.from_text(built.to_text(version=2)).to_text() == text

    built.events[0, 0] = 45
    assert "\nevent 0 0 45 Gold Coin | 0x0000002d\n" in built.to_text()


def test_a_text_that_does_not_build_names_its_line(tmp_path):
    make_level(tmp_path / "castle.lvl", "sample")
    text = levelkit.Level.load(tmp_path / "castle.lvl").to_text()
    assert levelkit.Level.from_text(text).to_bytes() == (tmp_path / "castle.lvl").read_bytes()
    lines = text.count("\n")
    with pytest.raises(levelkit.FormatError) as raised:
        levelkit.Level.from_text(text + "event 999 0 45 Gold Coin\n", name="castle.txt")
    assert raised.value.kind is levelkit.ErrorKind.BAD_TEXT
    assert str(raised.value).startswith(f"castle.txt:{lines + 1}:1: event at (999, 0) is outside")
