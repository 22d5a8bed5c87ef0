"""The level's lock from Python: while a script holds it the levelkit command waits, and a script
that holds it from load to save loses no change the command makes, nor the command one of the
script's."""

import subprocess
import threading
import time

import pytest

import levelkit
from conftest import LEVELKIT, make_level


def swap_list(path, pairs):
    path.write_text("".join(f"{a} {b}\n" for a, b in pairs))
    return path


def hold_by_loading(path):
    level = levelkit.Level.load(path, lock=True)
    yield
    level.events[0, 0] = 0xABC
    level.save()


def hold_until_close(path):
    with levelkit.Level.load(path, lock=True):
        yield


def hold_with_locked(path):
    with levelkit.locked(path):
        yield


@pytest.mark.parametrize("hold", [hold_by_loading, hold_until_close, hold_with_locked])
def test_the_command_waits_while_python_holds_the_lock(tmp_path, hold):
    path = make_level(tmp_path / "a.lvl", "sample", "large")
    holding = hold(path)
    next(holding)
    command = subprocess.Popen([LEVELKIT, path, swap_list(tmp_path / "swap.txt", [(1, 2)])],
                               stdout=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        assert command.poll() is None, "the command did not wait for the lock"
        next(holding, None)
        assert command.wait(timeout=60) == 0
    finally:
        command.kill()
    level = levelkit.Level.load(path)
    assert level.dictionary[0].tolist() == [0, 2, 2, 3]
    assert level.events[0, 0] == (0xABC if hold is hold_by_loading else 0)


def test_python_and_the_command_racing_lose_nothing(tmp_path):
    path = make_level(tmp_path / "a.lvl", "sample", "large")
    first = levelkit.Level.load(path)
    cell, dictionary = int(first.events[0, 0]), first.dictionary.copy()
    # Each run of the command adds 1 to every tile number, each Python round 1 to one cell.
    plus_one = swap_list(tmp_path / "swap.txt", [(tile, tile + 1) for tile in range(4095)])
    rounds = 20

    def python_rounds():
        for _ in range(rounds):
            level = levelkit.Level.load(path, lock=True)
            level.events[0, 0] += 1
            level.save(compresslevel=1)

    python = threading.Thread(target=python_rounds)
    python.start()
    for _ in range(rounds):
        subprocess.run([LEVELKIT, path, plus_one], check=True, stdout=subprocess.DEVNULL)
    python.join()
    level = levelkit.Level.load(path)
    assert level.events[0, 0] == cell + rounds
    assert (level.dictionary & 0xFFF).tolist() == ((dictionary & 0xFFF) + rounds).tolist()
    assert (level.dictionary >> 12).tolist() == (dictionary >> 12).tolist()


@pytest.mark.parametrize("take", [lambda path: levelkit.locked(path, timeout=0.2),
                                  lambda path: levelkit.Level.load(path, lock=True, timeout=0)])
def test_a_held_lock_times_out_as_busy(tmp_path, take):
    path = make_level(tmp_path / "a.lvl", "sample", "small")
    with levelkit.locked(path, timeout=5):
        with pytest.raises(levelkit.BusyError) as raised:
            take(path)
        assert raised.value.kind is levelkit.ErrorKind.BUSY
    take(path)
