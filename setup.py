"""Builds the extension levelkit._levelkit with the project's CMake build (the target
levelkit_python, with the library linked in statically) for the Python that runs this, and puts it
where setuptools packs it. Needs cmake, a C++20 compiler, pybind11-dev, python3-dev and the
library's own build dependencies (zlib, libdeflate, libacl, libattr); nothing is downloaded."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(levelkit VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DLEVELKIT_BUILD_PYTHON=ON", "-DLEVELKIT_BUILD_TESTS=OFF",
                     "-DLEVELKIT_INSTALL=OFF", f"-DPython3_EXECUTABLE={sys.executable}"]
        if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "levelkit_python"], check=True)
        (built,) = (build / "python" / "levelkit").glob("_levelkit*")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    ext_modules=[Extension("levelkit._levelkit", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
