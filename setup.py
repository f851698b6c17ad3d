"""Builds the tessary Python package (see pyproject.toml): the modules of
python/tessary/ and its extension, which compiles the library's own sources
with the flags of the CMake build's library."""
import pathlib
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup


def version():
    """The public headers' version; PEP 440 has no letter suffix, so "2.5k" becomes "2.5+k"."""
    headers = "".join(p.read_text() for p in sorted(pathlib.Path("include/tessary").glob("*.h")))
    fields = dict(re.findall(r'^#define TESSARY_VERSION_(MAJOR|MINOR|SUFFIX) "?(\w*)"?$', headers, re.M))
    suffix = fields.get("SUFFIX", "")
    return f"{fields['MAJOR']}.{fields['MINOR']}" + (f"+{suffix}" if suffix else "")


def library_sources():
    """Everything the CMake build puts in the library: src/ but the command line."""
    sources = sorted(p for p in pathlib.Path("src").glob("**/*.cpp") if p.parts[1] != "driver")
    return [str(p) for p in sources]


# TESSARY_BUILD_JOBS=N compiles N files at once (default: one per core).
ParallelCompile("TESSARY_BUILD_JOBS", default=0).install()

extension = Pybind11Extension(
    "tessary._tessary",
    ["python/src/module.cpp"] + library_sources(),
    include_dirs=["include", "src"],
    # A changed header rebuilds the extension too.
    depends=[str(p) for folder in ("include", "src") for p in sorted(pathlib.Path(folder).glob("**/*.h"))],
    cxx_std=17,
    # The library's Release flags. Python's own come first; they hold -O2,
    # -fwrapv and -fstack-protector-strong, which the library is built without.
    extra_compile_args=["-O3", "-fno-wrapv", "-fno-stack-protector", "-Wall", "-Wextra", "-pthread"],
    extra_link_args=["-pthread"],
)

setup(
    version=version(),
    packages=["tessary"],
    package_dir={"": "python"},
    package_data={"tessary": ["py.typed", "*.pyi"]},
    ext_modules=[extension],
    cmdclass={"build_ext": build_ext},
    # Beside CMake's build/, never in it.
    options={"build": {"build_base": "build-python"}},
    zip_safe=False,
)
