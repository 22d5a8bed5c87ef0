"""What Python code expects of any object: reprs, copies, pickles, exceptions it can catch, paths
checked as open() checks them, and a choice of compression level."""

import copy
import errno
import os
import pickle
import shutil
import tempfile
import zlib
from pathlib import Path

import numpy as np
import pytest

import levelkit
from conftest import file_streams, make_level


@pytest.mark.parametrize("name", [b"caf\xe9.lvl", "it's.lvl", "a\tb.lvl", 'say "hi".lvl'], ids=repr)
def test_repr_and_messages_work_for_every_name(tmp_path, name):
    path = os.path.join(os.fsencode(tmp_path), os.fsencode(name))
    make_level(os.fsdecode(path), "sample", "large")
    for given in (path, os.fsdecode(path)):
        level = levelkit.Level.load(given)
        assert level.path == os.fsdecode(path)
        expected = f"<levelkit.Level {os.fsdecode(path)!r} version 515, large layout, 16 x 8 events>"
        assert repr(level) == str(level) == f"{level}" == expected
        assert eval(repr(level)[len("<levelkit.Level ") :].split(" version")[0]) == level.path
    with pytest.raises(FileNotFoundError) as raised:
        levelkit.Level.load(path + b".missing")
    assert raised.value.filename == os.fsdecode(path + b".missing")
    str(raised.value).encode("utf-8", "surrogateescape")
    assert repr(levelkit.Level.from_bytes(open(path, "rb").read())).startswith(
        "<levelkit.Level version 515,"
    )


@pytest.mark.parametrize(
    "call",
    [
        lambda level, folder: levelkit.Level.load(folder / "a.lvl\0.bak"),
        lambda level, folder: level.save(str(folder / "a.lvl") + "\0.bak"),
        lambda level, folder: level.save(os.fsencode(folder / "a.lvl") + b"\0.bak"),
        lambda level, folder: levelkit.split(str(folder / "a.lvl") + "\0"),
        lambda level, folder: levelkit.fuse(str(folder / "a.lvl") + "\0"),
    ],
)
def test_a_nul_in_a_path_is_refused(tmp_path, call):
    path = make_level(tmp_path / "a.lvl", "sample", "small")
    original = path.read_bytes()
    level = levelkit.Level.load(path)
    level.events[0, 0] += 1
    with pytest.raises(ValueError, match="null"):
        call(level, tmp_path)
    assert sorted(os.listdir(tmp_path)) == ["a.lvl"] and path.read_bytes() == original


COPIES = {
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
    "pickle": lambda level: pickle.loads(pickle.dumps(level)),
}


@pytest.mark.parametrize("how", COPIES)
def test_copies_are_independent_levels(tmp_path, how):
    level = levelkit.Level.load(make_level(tmp_path / "a.lvl", "random", 4))
    level.events[0, 0] = 0xBEEF  # an edit not saved yet travels with the copy
    duplicate = COPIES[how](level)
    assert duplicate.path == level.path and duplicate.to_bytes() == level.to_bytes()
    for name in ("events", "dictionary"):
        assert not np.shares_memory(getattr(duplicate, name), getattr(level, name))
    duplicate.events[0, 0] = 1
    duplicate.dictionary[0, 0] = 1
    assert level.events[0, 0] == 0xBEEF
    assert levelkit.Level.from_bytes(level.to_bytes()).events[0, 0] == 0xBEEF
    unnamed = COPIES[how](levelkit.Level.from_bytes(level.to_bytes()))
    assert unnamed.path is None


def test_compresslevel_chooses_the_level_of_changed_streams_only(tmp_path):
    path = make_level(tmp_path / "a.lvl", "random", 4)
    original = file_streams(path.read_bytes())
    level = levelkit.Level.load(path)
    assert level.to_bytes(compresslevel=1) == path.read_bytes()  # untouched: kept as read
    level.events[0, 0] ^= 0xFF00
    raw = zlib.decompress(file_streams(level.to_bytes())[1])
    for compresslevel in (0, 1, 6):
        streams = file_streams(levelkit.Level.load(path).to_bytes())  # the level on disk
        edited = levelkit.Level.load(path)
        edited.events[0, 0] ^= 0xFF00
        streams = file_streams(edited.to_bytes(compresslevel=compresslevel))
        assert streams[1] == zlib.compress(raw, compresslevel)
        assert streams[0] == original[0] and streams[2:] == original[2:]
    edited = levelkit.Level.load(path)
    edited.events[0, 0] ^= 0xFF00
    edited.save(tmp_path / "b.lvl", compresslevel=1)
    assert file_streams((tmp_path / "b.lvl").read_bytes())[1] == zlib.compress(raw, 1)


@pytest.mark.parametrize("compresslevel", [-1, 10])
def test_compresslevel_out_of_range_changes_nothing(tmp_path, compresslevel):
    path = make_level(tmp_path / "a.lvl", "random", 4)
    original = path.read_bytes()
    level = levelkit.Level.load(path)
    level.events[0, 0] ^= 0xFF00
    with pytest.raises(levelkit.UsageError):
        level.to_bytes(compresslevel=compresslevel)
    with pytest.raises(ValueError):
        level.save(compresslevel=compresslevel)
    assert path.read_bytes() == original
    assert levelkit.Level.from_bytes(level.to_bytes()).events[0, 0] == level.events[0, 0]


# Run as an ordinary user: root opens anything.
def unreadable_error(path):
    """How loading the level at `path` fails for want of permission."""
    try:
        levelkit.Level.load(path)
    except PermissionError as error:
        return f"{type(error).__name__} {error.kind} {error.errno} {error.filename == path}"
    return "no PermissionError"


def as_ordinary_user(call):
    """call() in a forked child, as nobody when the tests run as root; the text it returns.

    Forked rather than started, so that the child needs no path to the module, which a build tree
    in a 0700 folder (as `mktemp -d` makes) would hide from it."""
    reading, writing = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(reading)
            if os.geteuid() == 0:
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
            os.write(writing, call().encode())
        finally:
            os._exit(0)
    os.close(writing)
    with os.fdopen(reading, "rb") as pipe:
        text = pipe.read().decode()
    os.waitpid(pid, 0)
    return text


def test_file_failures_are_the_oserrors_python_names(tmp_path):
    level = levelkit.Level.load(make_level(tmp_path / "a.lvl", "sample", "small"))
    cases = [
        (lambda: levelkit.Level.load(tmp_path / "missing.lvl"), FileNotFoundError, errno.ENOENT,
         "cannot-open", tmp_path / "missing.lvl"),
        (lambda: level.save(tmp_path / "no" / "b.lvl"), FileNotFoundError, errno.ENOENT,
         "write-failed", tmp_path / "no" / "b.lvl"),
    ]
    for call, expected, code, kind, filename in cases:
        with pytest.raises(expected) as raised:
            call()
        error = raised.value
        assert isinstance(error, levelkit.FileError) and isinstance(error, levelkit.Error)
        assert (error.errno, error.strerror, error.kind) == (code, os.strerror(code), kind)
        assert error.filename == str(filename) and str(filename) in str(error)

    # The level goes to a folder of /tmp that everyone can search, so that the file's own mode is
    # what refuses the other user.
    shared = Path(tempfile.mkdtemp(dir="/tmp", prefix="levelkit-users."))
    try:
        shared.chmod(0o755)
        unreadable = shared / "a.lvl"
        shutil.copy(tmp_path / "a.lvl", unreadable)
        unreadable.chmod(0)
        seen = as_ordinary_user(lambda: unreadable_error(str(unreadable)))
    finally:
        shutil.rmtree(shared)
    assert seen == f"PermissionError cannot-open {errno.EACCES} True"


def test_every_error_kind_has_its_name():
    assert [kind.value for kind in levelkit.ErrorKind][:3] == ["cannot-open", "short-file",
                                                              "read-failed"]
    for kind in levelkit.ErrorKind:
        assert kind == kind.value and kind.name == kind.value.upper().replace("-", "_")
