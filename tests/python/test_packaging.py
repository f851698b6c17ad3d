"""pip on the project's root: an install into a virtual environment and a
wheel, each from a copy of the sources, used away from them. Nothing may be
downloaded (--no-index): the build uses Debian's setuptools, wheel and pybind11."""
import os
import pathlib
import shutil
import subprocess
import sys
import zipfile

import pytest

import tessary
from conftest import FIXTURES

ROOT = pathlib.Path(os.environ.get("TESSARY_SOURCE_DIR", pathlib.Path(__file__).parents[2])).resolve()
SYSTEM_PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
SAMPLE = FIXTURES / "jpeg" / "baseline_420_q75.jpg"

# Run in each environment, from a folder that holds no copy of the package.
CHECK = """
import inspect, pathlib, sys, tessary
assert pathlib.Path(tessary.__file__).is_relative_to(sys.prefix), tessary.__file__
jpeg = pathlib.Path(sys.argv[1]).read_bytes()
assert tessary.decompress(tessary.compress(jpeg, verify=True)) == jpeg
assert "threads" in inspect.signature(tessary.compress).parameters
folder = pathlib.Path(tessary.__file__).parent
assert (folder / "py.typed").is_file() and (folder / "_tessary.pyi").is_file()
import tessary.cluster, tessary.files
print(tessary.__version__)
"""


def missing_build_tools():
    for module in ("ensurepip", "setuptools", "wheel", "pybind11"):
        if subprocess.run([SYSTEM_PYTHON, "-c", f"import {module}"], capture_output=True).returncode:
            return module
    return None


pytestmark = pytest.mark.skipif(missing_build_tools() is not None,
                                reason=f"{SYSTEM_PYTHON} lacks {missing_build_tools()} (Debian: python3-venv, "
                                       "python3-setuptools, python3-wheel, python3-pybind11)")


def run(args, cwd):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_"))}
    env.update(PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INPUT="1", TESSARY_BUILD_JOBS="2")
    result = subprocess.run([str(a) for a in args], cwd=cwd, env=env, capture_output=True, text=True, timeout=900)
    assert result.returncode == 0, f"{args}:\n{result.stdout[-3000:]}\n{result.stderr[-3000:]}"
    return result.stdout


def make_venv(folder):
    run([SYSTEM_PYTHON, "-m", "venv", "--system-site-packages", folder], folder.parent)
    return folder / "bin"


def check_environment(bin_dir, tmp_path):
    away = tmp_path / "elsewhere"
    away.mkdir(exist_ok=True)
    assert run([bin_dir / "python", "-c", CHECK, SAMPLE], away).strip() == tessary.__version__


def skipped(folder, names):
    """Build folders and the repository at the top; caches and pip's leftovers anywhere."""
    top = pathlib.Path(folder) == ROOT
    return [n for n in names if (top and (n.startswith("build") or n == ".git"))
            or n == "__pycache__" or n.endswith(".egg-info")]


@pytest.fixture(scope="module")
def sources(tmp_path_factory):
    """The project as a user has it: no build folders, nothing built."""
    copy = tmp_path_factory.mktemp("packaging") / "tessary"
    shutil.copytree(ROOT, copy, ignore=skipped, symlinks=True)
    return copy


def test_pip_install_in_a_virtual_environment(sources, tmp_path):
    bin_dir = make_venv(tmp_path / "venv")
    run([bin_dir / "pip", "install", "--no-build-isolation", "--no-index", "--no-cache-dir", "."], sources)
    check_environment(bin_dir, tmp_path)
    assert not (sources / "build").exists(), "pip built into CMake's build folder"


def test_wheel_installs_and_imports(sources, tmp_path):
    builder = make_venv(tmp_path / "builder")
    run([builder / "pip", "wheel", "--no-build-isolation", "--no-index", "--no-cache-dir", "--no-deps",
         "-w", tmp_path / "dist", "."], sources)
    [wheel] = (tmp_path / "dist").glob("tessary-*.whl")
    names = set(zipfile.ZipFile(wheel).namelist())
    for name in ("__init__.py", "cluster.py", "files.py", "_tessary.pyi", "py.typed"):
        assert f"tessary/{name}" in names
    assert any(n.startswith("tessary/_tessary.") and n.endswith(".so") for n in names)
    bin_dir = make_venv(tmp_path / "venv")
    run([bin_dir / "pip", "install", "--no-index", "--no-cache-dir", wheel], tmp_path)
    check_environment(bin_dir, tmp_path)


@pytest.mark.skipif(shutil.which("cmake") is None, reason="no cmake on PATH")
def test_configure_notices_pybind11_installed_later(tmp_path):
    build = tmp_path / "build"
    # Hiding the system prefixes from find_package is as if pybind11 were not installed.
    run(["cmake", "-S", ROOT, "-B", build, "-DTESSARY_TESTS=OFF", "-DCMAKE_IGNORE_PREFIX_PATH=/usr;/"], tmp_path)
    assert not (build / "python").exists()
    run(["cmake", "-S", ROOT, "-B", build, "-UCMAKE_IGNORE_PREFIX_PATH"], tmp_path)
    assert (build / "python" / "Makefile").is_file()


# A user's code, type-checked against the package's annotations and stubs:
# every line marked "error" must be reported, nothing else.
TYPED_USE = """
import tessary

def ratio(jpeg: bytes) -> float:
    tsy: bytes = tessary.compress(memoryview(jpeg), threads=2, checksum=True, verify=True)
    report = tessary.info(tsy)
    width: int = report["width"]
    restored: int = report["jpeg_size"] or len(tessary.decompress(bytearray(tsy)))
    return len(tsy) / restored + width

try:
    ratio(b"")
except tessary.WarningError as e:
    code: int = e.code
    step: str = e.step
tessary.compress(b"", verify="yes")  # error
tessary.info(b"")["nonsense"]  # error
tessary.decompress(b"", threads=2)  # error
name: str = tessary.info(b"")["coding"]  # error
label: int = tessary.WarningError(1, "x", 1, "m").message  # error
"""


def test_annotations_and_stubs_type_check(tmp_path):
    if subprocess.run([SYSTEM_PYTHON, "-m", "mypy", "--version"], capture_output=True).returncode:
        pytest.skip(f"{SYSTEM_PYTHON} has no mypy (Debian: python3-mypy)")
    script = tmp_path / "use.py"
    script.write_text(TYPED_USE)
    result = subprocess.run([SYSTEM_PYTHON, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
                             script], capture_output=True, text=True, cwd=tmp_path)
    reported = {int(line.split(":")[1]) for line in result.stdout.splitlines() if ": error:" in line}
    expected = {n for n, line in enumerate(TYPED_USE.splitlines(), 1) if line.endswith("# error")}
    assert reported == expected, result.stdout
