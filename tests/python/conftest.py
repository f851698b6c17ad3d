import os
import pathlib

import pytest

import tessary

# Under ctest the package must come from the build tree, not from an installed copy.
_build_dir = os.environ.get("TESSARY_PYTHON_BUILD_DIR")
if _build_dir:
    _loaded = pathlib.Path(tessary.__file__).resolve()
    if pathlib.Path(_build_dir).resolve() not in _loaded.parents:
        raise RuntimeError(f"tessary imported from {_loaded}, not from {_build_dir}")

_here = pathlib.Path(__file__).resolve().parent
FIXTURES = pathlib.Path(os.environ.get("TESSARY_FIXTURES", _here.parent / "fixtures"))
VECTORS = pathlib.Path(os.environ.get("TESSARY_VECTORS", _here.parent / "vectors"))
GOLDEN = _here.parent / "format" / "golden"


def fixture_jpegs(prefix=""):
    return sorted((FIXTURES / "jpeg").glob(f"{prefix}*.jpg"))


def clean_jpegs():
    """The fixtures that must compress without any warning."""
    return [p for p in fixture_jpegs() if not p.name.startswith("warn_")]


@pytest.fixture(scope="session")
def tessary_exe():
    exe = os.environ.get("TESSARY_EXE")
    if not exe or not os.access(exe, os.X_OK):
        pytest.fail("TESSARY_EXE must name the built tessary program")
    return exe
