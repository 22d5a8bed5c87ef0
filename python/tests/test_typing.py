"""The type stubs say what the module does: mypy --strict accepts a script that uses every public
name, and the script then runs; the stubs' error kinds are the module's."""

import ast
import os
import pathlib
import subprocess
import sys

import pytest

import levelkit
from conftest import make_level

TOUR = pathlib.Path(__file__).parents[2] / "examples" / "python" / "tour.py"
STUBS = pathlib.Path(levelkit.__file__).with_suffix(".pyi")


def test_the_tour_type_checks_and_runs(tmp_path):
    pytest.importorskip("mypy", reason="python3-mypy is not installed: the stubs go unchecked")
    environment = dict(os.environ)
    package_parent = pathlib.Path(levelkit.__file__).parents[1]
    if package_parent.name not in ("site-packages", "dist-packages"):
        environment["MYPYPATH"] = str(package_parent)  # a build tree
    checked = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), TOUR],
        env=environment, capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr

    names = {node.attr for node in ast.walk(ast.parse(TOUR.read_text()))
             if isinstance(node, ast.Attribute) and isinstance(node.value, ast.Name)
             and node.value.id == "levelkit"}
    assert names >= set(levelkit.__all__)

    ran = subprocess.run([sys.executable, TOUR, make_level(tmp_path / "a.lvl", "sample", "large")],
                         capture_output=True, text=True, check=True)
    assert "No such file or directory" in ran.stdout


def test_the_stubs_list_the_modules_error_kinds():
    stub = ast.parse(STUBS.read_text())
    (kinds,) = [node for node in stub.body
                if isinstance(node, ast.ClassDef) and node.name == "ErrorKind"]
    listed = {target.id: node.value.value for node in kinds.body if isinstance(node, ast.Assign)
              for target in node.targets}
    assert listed == {kind.name: kind.value for kind in levelkit.ErrorKind}
