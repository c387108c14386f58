"""Builds kartlo._core with CMake: the library from the Kartlo source tree around this
folder (or KARTLO_SOURCE_DIR), compiled as the project compiles it, and the module on it.

KARTLO_CMAKE_ARGS adds arguments to the CMake configuration (for example
"-DKARTLO_WARNINGS_AS_ERRORS=ON"); CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent


def source_dir() -> Path:
    root = Path(os.environ.get("KARTLO_SOURCE_DIR", HERE.parent)).resolve()
    if not (root / "src" / "Formats" / "TMapFile.h").is_file():
        sys.exit(
            f"kartlo: no Kartlo source tree at {root}: the module builds from the tree that holds "
            "this python/ folder (build it from there, or set KARTLO_SOURCE_DIR)"
        )
    return root


def version() -> str:
    """The version, defined once in the project's CMakeLists.txt."""
    text = (source_dir() / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*Kartlo\s+VERSION\s+([0-9][0-9.]*)", text)
    if not found:
        sys.exit("kartlo: no version in the project's CMakeLists.txt")
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        module_dir = build / "module"
        configure = [
            "cmake",
            "-S", str(HERE),
            "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DKARTLO_SOURCE_DIR={source_dir()}",
            f"-DKARTLO_MODULE_DIR={module_dir}",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        try:
            import pybind11

            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake finds pybind11-dev's package itself
        configure += shlex.split(os.environ.get("KARTLO_CMAKE_ARGS", ""))
        subprocess.check_call(configure)
        subprocess.check_call(["cmake", "--build", str(build), "--target", "_core"])
        built = sorted(module_dir.glob("_core*"))
        if len(built) != 1:
            sys.exit(f"kartlo: expected one built module in {module_dir}, found {built}")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=version(),
    ext_modules=[Extension("kartlo._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
