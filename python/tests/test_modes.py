"""levelkit.split and levelkit.fuse: the command's modes, with its output as their error text."""

import pytest

import levelkit
from conftest import make_level, run_levelkit


def test_split_and_fuse_write_what_the_tool_writes(tmp_path):
    tool, ours = tmp_path / "tool", tmp_path / "ours"
    for folder in (tool, ours):
        folder.mkdir()
        make_level(folder / "a.lvl", "sample", "large")
    original = (ours / "a.lvl").read_bytes()

    run_levelkit("SPLIT", "a.lvl", cwd=tool)
    levelkit.split(ours / "a.lvl")
    for n in range(4):
        assert (ours / f"a.lvl.data{n}").read_bytes() == (tool / f"a.lvl.data{n}").read_bytes()

    # Fuse compresses the raw stream files there are and keeps the streams without one.
    for folder in (tool, ours):
        (folder / "a.lvl.data2").write_bytes(bytes(range(40)))
        (folder / "a.lvl.data3").unlink()
    run_levelkit("FUSE", "a.lvl", cwd=tool)
    levelkit.fuse(ours / "a.lvl")
    assert (ours / "a.lvl").read_bytes() == (tool / "a.lvl").read_bytes() != original


def corrupt_level(folder):
    make_level(folder / "a.lvl", "damaged", "stream-corrupt")


def empty_raw_stream(folder):
    make_level(folder / "a.lvl", "sample", "small")
    (folder / "a.lvl.data1").write_bytes(b"")
    (folder / "a.lvl.data2").write_bytes(b"\0" * 24)


# The mode, how its folder is made, the kind of the first failure and its sentence.
FAILURES = {
    "split of a missing level": ("split", lambda folder: None, "cannot-open",
                                 "a.lvl: cannot open (No such file or directory)"),
    "split of a corrupt stream": ("split", corrupt_level, "stream-corrupt",
                                  "a.lvl: stream 1 does not decode (corrupt data)"),
    "fuse of an empty raw stream": ("fuse", empty_raw_stream, "empty-input",
                                    "a.lvl.data1: stream 1 has nothing to compress"),
}


@pytest.mark.parametrize("case", FAILURES)
def test_failing_mode_raises_its_first_failure(tmp_path, monkeypatch, case):
    mode, prepare, kind, message = FAILURES[case]
    prepare(tmp_path)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(levelkit.Error) as raised:
        getattr(levelkit, mode)("a.lvl")
    assert raised.value.kind == kind
    assert str(raised.value) == message
