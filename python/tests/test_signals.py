"""The opt-in signal cleanup: a SIGTERM or SIGHUP that comes to another thread while a save's
temporary file has a name removes that file before the signal ends the program."""

import os
import shutil
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from conftest import make_level

# Saves from a thread while the main thread waits for it; strace holds every rename for four
# seconds, so the temporary file keeps its name long enough for the signal to find it there.
SAVER = textwrap.dedent(
    """
    import sys, threading, levelkit
    levelkit.install_signal_cleanup()
    level = levelkit.Level.load(sys.argv[1])
    level.events[0, 0] = 0x123
    saver = threading.Thread(target=level.save)
    saver.start()
    saver.join()
    """
)


@pytest.mark.skipif(shutil.which("strace") is None, reason="holding a save needs strace")
@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP])
def test_a_signal_to_another_thread_leaves_no_temporary_file(tmp_path, sig):
    path = make_level(tmp_path / "a.lvl", "sample", "large")
    old = path.read_bytes()
    tracer = subprocess.Popen(
        ["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=renameat,renameat2",
         "-e", "inject=renameat,renameat2:delay_enter=4000000",
         sys.executable, "-c", SAVER, str(path)],
        env=os.environ,
    )
    try:
        deadline = time.monotonic() + 60
        while not any(name.startswith(".lk") for name in os.listdir(tmp_path)):
            assert time.monotonic() < deadline, "no temporary file appeared"
            time.sleep(0.01)
        with open(f"/proc/{tracer.pid}/task/{tracer.pid}/children") as children:
            python = int(children.read().split()[0])
        # The saving thread holds these signals back during the save, so the kernel hands the
        # signal to the main thread.
        os.kill(python, sig)
        tracer.wait(timeout=60)
    finally:
        tracer.kill()
    assert tracer.returncode in (-sig, 128 + sig)  # strace ends the way its child did
    assert os.listdir(tmp_path) == ["a.lvl"]
    assert path.read_bytes() == old  # the rename never happened
