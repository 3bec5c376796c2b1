"""Builds the tramuxm extension.

The C library is built as its static archive by the repository's own CMake
project, with every flag that keeps its floats exact, and linked into the
extension, so the installed package needs nothing else of tramuxm.
"""

import os
import re
import subprocess
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
REPOSITORY = HERE.parent
HEADER = REPOSITORY / "include" / "tramuxm" / "tramuxm.h"


def library_version() -> str:
    found = re.search(r'#define TRAMUXM_VERSION "([^"]+)"', HEADER.read_text())
    if found is None:
        raise RuntimeError(f"no TRAMUXM_VERSION in {HEADER}")
    return found.group(1)


class BuildWithLibrary(build_ext):
    """Builds libtramuxm-player.a with CMake first, then the extension over it."""

    def build_extension(self, ext: Extension) -> None:
        build_dir = Path(self.build_temp).resolve() / "tramuxm-library"
        jobs = os.environ.get("TRAMUXM_JOBS", str(min(os.cpu_count() or 1, 8)))
        subprocess.run(
            ["cmake", "-S", str(REPOSITORY), "-B", str(build_dir),
             "-DCMAKE_BUILD_TYPE=Release",
             "-DTRAMUXM_BUILD_TESTS=OFF", "-DTRAMUXM_BUILD_BENCH=OFF", "-DTRAMUXM_BUILD_CLI=OFF"],
            check=True, stdout=subprocess.DEVNULL)
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", "tramuxm_player_static", "-j", jobs],
            check=True)
        archive = next(build_dir.rglob("libtramuxm-player.a"))
        ext.extra_objects = [str(archive)]
        ext.depends = [str(archive), str(HEADER)]
        super().build_extension(ext)


setup(
    name="tramuxm",
    version=library_version(),
    description="Bit-exact XM module player: renders, stems, seeks and pattern data as NumPy arrays",
    long_description=(HERE / "README.md").read_text(),
    long_description_content_type="text/markdown",
    license="see the repository",
    python_requires=">=3.9",
    install_requires=["numpy"],
    packages=["tramuxm"],
    package_data={"tramuxm": ["py.typed", "*.pyi"]},
    ext_modules=[
        Extension(
            "tramuxm._core",
            sources=["src/core.cpp"],
            include_dirs=[str(REPOSITORY / "include")],
            language="c++",
            extra_compile_args=["-std=c++17", "-fvisibility=hidden", "-ffp-contract=off", "-Wall", "-Wextra"],
            # The extension exports its init function only; the library's
            # symbols stay inside it.
            extra_link_args=["-Wl,--version-script=" + str(HERE / "src" / "exports.map")],
            libraries=["m"],
        )
    ],
    cmdclass={"build_ext": BuildWithLibrary},
    zip_safe=False,
)
