"""The extension tarnwick._tarnwick built by the project's CMake: a release
build of the module target alone (no window, tests or benchmarks), with the
libraries it needs linked in statically, copied where setuptools packs it."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


def version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(tarnwick VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(SOURCE), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DBUILD_SHARED_LIBS=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DTARNWICK_BUILD_PROGRAM=OFF",
            "-DTARNWICK_BUILD_TESTS=OFF",
            "-DTARNWICK_BUILD_BENCHMARKS=OFF",
            "-DTARNWICK_BUILD_PYTHON=ON",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "--build", str(build), "--target", "tarnwick_python",
                        "--parallel", jobs], check=True)
        (built,) = (build / "python" / "tarnwick").glob("_tarnwick*.so")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(version=version(), ext_modules=[Extension("tarnwick._tarnwick", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
