"""Writes the installed module's dist-info folder (METADATA and top_level.txt) from
pyproject.toml, so that importlib.metadata and pip see a module that CMake or a Debian package
installed as they see one pip installed.

Usage: dist_info.py PYPROJECT VERSION OUT_FOLDER
"""

import pathlib
import sys
import tomllib


def main(pyproject, version, out):
    project = tomllib.loads(pathlib.Path(pyproject).read_text())["project"]
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}",
             f"Summary: {project['description']}", f"License: {project['license']['text']}",
             f"Requires-Python: {project['requires-python']}"]
    lines += [f"Requires-Dist: {d}" for d in project.get("dependencies", [])]
    folder = pathlib.Path(out) / f"{project['name']}-{version}.dist-info"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "METADATA").write_text("\n".join(lines) + "\n")
    (folder / "top_level.txt").write_text(project["name"] + "\n")
    print(folder)


if __name__ == "__main__":
    main(*sys.argv[1:])
