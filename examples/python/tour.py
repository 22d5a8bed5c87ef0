#!/usr/bin/env python3
"""A tour of the module on a copy of one level: every public name, typed as the stubs say.

    tour.py LEVEL       LEVEL itself is left as it is
"""

import copy
import mmap
import pathlib
import pickle
import shutil
import sys
import tempfile

import numpy as np

import levelkit


def look(level: levelkit.Level) -> None:
    print(level)
    print(f"  version {level.version:#x}, {level.layout} layout, loaded from {level.path}")
    types = level.events & 0xFF  # the type is the low byte of an event word
    print(f"  {np.count_nonzero(types)} cells with events, {len(level.dictionary)} tile entries")
    animation: levelkit.Animation
    for number, animation in enumerate(level.animations):
        print(f"  animation {number}: frames {animation.frames.tolist()}")
    stats = level.stats()
    for kind, count in sorted(stats["events"].items()):
        print(f"  {levelkit.EVENT_NAMES[kind].strip()}: {count}")
    print(f"  trigger IDs {stats['trigger']}, text IDs {stats['text']}, warp IDs {stats['warp']}")


def judge(path: pathlib.Path) -> None:
    report: levelkit.Report = levelkit.check(path, max_decoded=1 << 30)
    print(f"  {report.file_size} bytes, {report.width} x {report.height}, sound: {report.sound}")
    damaged = path.read_bytes() + b"tail"
    problem: levelkit.Problem
    for problem in levelkit.check(damaged).problems:
        assert problem.kind is levelkit.ProblemKind.TRAILING_BYTES
        print(f"  {problem.kind} at {problem.offset}: {problem}")
    stream: levelkit.StreamFacts
    for number, stream in enumerate(report.streams):
        print(f"  stream {number} at {stream.offset}, {stream.decoded_size} bytes decoded")


def edit(path: pathlib.Path) -> None:
    # Held locked from the load to the save, so that no other writer's change is lost between.
    with levelkit.Level.load(path, lock=True, max_decoded=1 << 30) as level:
        level.swap_tiles(zip([1, 2], [2, 1]))  # any iterable of (from, to) pairs
        level.events[0, 0] = 0
        level.save(compresslevel=1)  # fast, a little larger
    with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as data:
        again = levelkit.Level.from_bytes(data)  # any buffer
    # Every encode honours its compresslevel: at the level of the save, the bytes are the file's.
    assert again.events[0, 0] == 0
    assert again.to_bytes(compresslevel=1) == level.to_bytes(compresslevel=1)
    for twin in (copy.copy(level), copy.deepcopy(level), pickle.loads(pickle.dumps(level))):
        assert twin.path == level.path and twin.to_bytes() == level.to_bytes()
    lock: levelkit.LevelLock
    with levelkit.locked(path) as lock:  # what a program that writes the file itself holds
        assert isinstance(lock, levelkit.LevelLock)
        try:
            levelkit.Level.load(path, lock=True, timeout=0.1)
        except levelkit.BusyError as error:  # another writer held it for the whole timeout
            print(f"{error.kind}: {error}")
    levelkit.split(path)  # LEVEL.data0 to LEVEL.data3, the decoded streams
    levelkit.fuse(path)  # takes the lock itself


def fail(path: pathlib.Path) -> None:
    try:
        levelkit.Level.load(path.with_name("missing.lvl"))
    except FileNotFoundError as error:  # also a levelkit.FileError
        assert isinstance(error, levelkit.FileError) and error.kind is levelkit.ErrorKind.CANNOT_OPEN
        print(f"{error.filename}: {error.strerror}")
    try:
        levelkit.Level.from_bytes(path.read_bytes()[:300])
    except levelkit.FormatError as error:  # also a ValueError
        print(f"{error.kind} (stream {error.stream}): {error}")
    try:
        levelkit.Level.load(path).swap_tiles([(4096, 0)])
    except levelkit.UsageError as error:  # also a ValueError
        print(f"{error.kind}: {error}")
    try:
        levelkit.Level.from_bytes(path.read_bytes()).save()  # to where?
    except levelkit.Error as error:  # the base of them all
        print(f"{error.kind}: {error}")


def main(source: pathlib.Path) -> None:
    print(f"levelkit {levelkit.__version__}")
    levelkit.install_signal_cleanup()  # SIGTERM or SIGHUP mid-save leaves no temporary file
    with tempfile.TemporaryDirectory() as scratch:
        path = pathlib.Path(scratch) / source.name
        shutil.copyfile(source, path)
        look(levelkit.Level.load(path))
        judge(path)
        edit(path)
        fail(path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(pathlib.Path(sys.argv[1]))
