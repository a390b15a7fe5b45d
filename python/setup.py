"""Builds the extension quorel._quorel with the repository's CMake build.

The CMake project is the repository above this folder; only the target
_quorel (with the engine's static, position-independent libraries) is
built, for the interpreter running this script. The dictionary is copied
into the package. The version is the CMake project's, as quorel.__version__
has it.
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DICTIONARY = os.path.join(ROOT, "dat", "ResAtom.inp")


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"^project\(\s*Quorel\s+VERSION\s+([0-9][0-9.]*)", f.read(), re.MULTILINE)
    if not found:
        raise RuntimeError("no project(Quorel VERSION ...) in CMakeLists.txt")
    return found.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = os.path.abspath(self.get_ext_fullpath(ext.name))
        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        subprocess.check_call([
            "cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DQUOREL_PYTHON=ON",
            "-DBUILD_TESTING=OFF", "-DPython3_EXECUTABLE=" + sys.executable,
        ])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 2))
        subprocess.check_call(["cmake", "--build", build, "--target", "_quorel", "-j", jobs])
        built = os.path.join(build, "python", "quorel", os.path.basename(target))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(built, target)


class BuildPyWithDictionary(build_py):
    def run(self):
        super().run()
        shutil.copy2(DICTIONARY, os.path.join(self.build_lib, "quorel", "ResAtom.inp"))


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("quorel._quorel")],
    cmdclass={"build_ext": CMakeBuild, "build_py": BuildPyWithDictionary},
)
