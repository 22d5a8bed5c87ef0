"""Levels for the tests, made by the project's level builder, and the levelkit command to compare
with; ctest gives their paths in LEVELKIT_MAKE_LEVEL and LEVELKIT_EXE."""

import os
import shutil
import struct
import subprocess
import zlib

import pytest

MAKE_LEVEL = os.environ["LEVELKIT_MAKE_LEVEL"]
LEVELKIT = os.environ["LEVELKIT_EXE"]


def make_level(path, *args):
    """Runs make-level: make_level(path, "sample", "large"), make_level(path, "random", 7)..."""
    what, *rest = args
    if what == "damaged":
        command = [MAKE_LEVEL, what, rest[0], str(path)]
    else:
        command = [MAKE_LEVEL, what, str(path), *map(str, rest)]
    subprocess.run(command, check=True)
    return path


def run_levelkit(*args, cwd=None):
    """The levelkit command's standard output."""
    done = subprocess.run([LEVELKIT, *map(str, args)], cwd=cwd, check=True, capture_output=True)
    return done.stdout.decode()


def copy(source, target):
    shutil.copyfile(source, target)
    return target


def file_streams(data):
    """The four compressed streams of a level file, read from its stream table at byte 230."""
    sizes = [struct.unpack_from("<I", data, 230 + 8 * n)[0] for n in range(4)]
    streams, offset = [], 262
    for size in sizes:
        streams.append(data[offset : offset + size])
        offset += size
    return streams


def check_header_totals(data):
    """The declared size and checksum that every write recomputes."""
    assert struct.unpack_from("<I", data, 222)[0] == len(data)
    assert struct.unpack_from("<I", data, 226)[0] == zlib.crc32(b"".join(file_streams(data)))


# The sample levels of both layouts and a few random ones, whose streams are compressed at levels
# other than 9.
LEVEL_KINDS = [("sample", "small"), ("sample", "large")] + [("random", seed) for seed in range(1, 5)]


@pytest.fixture(params=LEVEL_KINDS, ids=lambda kind: f"{kind[0]}-{kind[1]}")
def level_path(request, tmp_path):
    return make_level(tmp_path / "level.lvl", *request.param)
