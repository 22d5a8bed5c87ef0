"""Importing: NumPy and everything the views need are made when levelkit is imported, so threads
that take their first views at once cannot wait for each other, and a missing NumPy is said at
import."""

import subprocess
import sys

from conftest import make_level

# Neither the script nor anything before the threads has touched NumPy, or made a view.
FIRST_VIEWS = """
import sys, threading
import levelkit
level = levelkit.Level.load(sys.argv[1])
start = threading.Barrier(4)
def view(name):
    start.wait()
    getattr(level, name)
threads = [threading.Thread(target=view, args=(name,))
           for name in ("events", "dictionary", "animations", "events")]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print("done")
"""


def test_threads_taking_their_first_views_at_once_do_not_hang(tmp_path):
    path = make_level(tmp_path / "a.lvl", "sample", "large")
    runs = [subprocess.Popen([sys.executable, "-c", FIRST_VIEWS, str(path)],
                             stdout=subprocess.PIPE, text=True) for _ in range(20)]
    try:
        outputs = [run.communicate(timeout=60)[0] for run in runs]
    finally:
        for run in runs:
            run.kill()
    assert outputs == ["done\n"] * 20


def test_import_without_numpy_says_so():
    done = subprocess.run(
        [sys.executable, "-c", "import sys; sys.modules['numpy'] = None; import levelkit"],
        capture_output=True, text=True)
    assert done.returncode == 1
    assert "ImportError: levelkit needs NumPy: install python3-numpy" in done.stderr
