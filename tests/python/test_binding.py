import ast
import concurrent.futures
import inspect
import io
import pathlib
import pickle
import random
import sys
import subprocess
import threading
import warnings

import pytest
from PIL import Image

import tessary
from conftest import FIXTURES, GOLDEN, VECTORS, clean_jpegs, fixture_jpegs


def read(path):
    return path.read_bytes()


def noise_jpeg(width, height, seed=1, **save):
    rng = random.Random(seed)
    image = Image.frombytes("RGB", (width, height), rng.randbytes(width * height * 3))
    out = io.BytesIO()
    image.save(out, "JPEG", quality=save.pop("quality", 90), **save)
    return out.getvalue()


@pytest.fixture(scope="module")
def sample():
    jpeg = read(FIXTURES / "jpeg" / "baseline_420_q75.jpg")
    return jpeg, tessary.compress(jpeg)


@pytest.mark.parametrize("path", clean_jpegs(), ids=lambda p: p.stem)
def test_round_trip_and_info(path):
    jpeg = read(path)
    tsy = tessary.compress(jpeg)
    assert tessary.decompress(tsy) == jpeg

    with Image.open(path) as image:
        expected = {
            "width": image.width,
            "height": image.height,
            "components": len(image.layer),
            "sampling": [(h, v) for _, h, v, _ in image.layer],
            "coding": "progressive" if image.info.get("progressive") else "sequential",
        }
    jpeg_info, tsy_info = tessary.info(jpeg), tessary.info(tsy)
    assert set(jpeg_info) == set(tsy_info) == set(tessary.ImageInfo.__annotations__)
    assert {k: jpeg_info[k] for k in expected} == expected
    assert {k: tsy_info[k] for k in expected} == expected
    assert (jpeg_info["type"], jpeg_info["file_size"]) == ("jpeg", len(jpeg))
    assert (tsy_info["type"], tsy_info["file_size"]) == ("tsy", len(tsy))


def reference_pairs():
    """(jpeg, tsy, compress options) of the golden files and the conformance vectors."""
    pairs = [(p, p.with_suffix(".tsy"), {}) for p in sorted(GOLDEN.glob("*.jpg"))]
    assert VECTORS.is_dir(), f"no conformance vectors at {VECTORS}"
    for tsy in sorted(VECTORS.glob("*.tsy")):
        name = tsy.name.split(".")[0]
        if tsy.name == f"{name}.discard-meta.tsy":
            pairs.append((VECTORS / f"{name}.jpg", tsy, {"discard_meta": True}))
        elif tsy.name == f"{name}.tsy":
            pairs.append((VECTORS / f"{name}.jpg", tsy, {}))
    return pairs


@pytest.mark.parametrize("jpeg_path,tsy_path,options", reference_pairs(),
                         ids=[tsy.stem for _, tsy, _ in reference_pairs()])
def test_reference_files(jpeg_path, tsy_path, options):
    jpeg, tsy = read(jpeg_path), read(tsy_path)
    assert tessary.compress(jpeg, **options) == tsy
    assert tessary.compress(jpeg, threads=3, **options) == tsy
    restored = tessary.decompress(tsy)
    if options.get("discard_meta"):
        assert restored == read(VECTORS / jpeg_path.name.replace(".jpg", ".discard-meta.jpg"))
    else:
        assert restored == jpeg


def test_stored_settings_are_reported_and_honoured():
    tsy_path = VECTORS / "optimized_444_rst2.settings-t5-4-4-0-k20-3-1-10.tsy"
    tsy = read(tsy_path)
    assert tessary.info(tsy)["settings"] == {"segment_count": [20, 3, 1, 10],
                                             "noise_threshold": [5, 4, 4, 0]}
    # Its reverse run must use the stored settings, not automatic ones.
    assert tessary.decompress(tsy, verify=True) == read(VECTORS / "optimized_444_rst2.jpg")


def test_verify_gives_the_same_bytes(sample):
    jpeg, tsy = sample
    assert tessary.compress(jpeg, verify=True) == tsy
    assert tessary.decompress(tsy, verify=True) == jpeg
    assert tessary.info(jpeg)["settings"] is None


def segment_markers(jpeg):
    """The markers of the segments before the first scan."""
    markers, i = [], 2
    while i + 4 <= len(jpeg) and jpeg[i] == 0xFF:
        markers.append(jpeg[i + 1])
        if jpeg[i + 1] == 0xDA:
            break
        i += 2 + int.from_bytes(jpeg[i + 2:i + 4], "big")
    return markers


def is_meta(marker):
    return 0xE0 <= marker <= 0xEF or marker == 0xFE  # APPn, COM


def test_discard_meta_drops_the_segments():
    jpeg = read(FIXTURES / "jpeg" / "meta_all.jpg")
    slim = tessary.decompress(tessary.compress(jpeg, discard_meta=True, verify=True))
    before, after = segment_markers(jpeg), segment_markers(slim)
    assert any(map(is_meta, before)) and not any(map(is_meta, after))
    assert [m for m in before if not is_meta(m)] == after


@pytest.mark.parametrize("kind", [bytes, bytearray, memoryview, lambda b: memoryview(b"xx" + b)[2:]],
                         ids=["bytes", "bytearray", "memoryview", "slice"])
def test_any_bytes_like_input(sample, kind):
    jpeg, tsy = sample
    assert tessary.compress(kind(jpeg)) == tsy
    assert tessary.decompress(kind(tsy)) == jpeg
    assert tessary.info(kind(tsy))["type"] == "tsy"


@pytest.mark.parametrize("value,error", [("text", TypeError), (None, TypeError), (42, TypeError),
                                         (memoryview(b"\xff\xd8" * 64)[::2], BufferError)])
def test_inputs_that_are_not_contiguous_bytes(value, error):
    for call in (tessary.compress, tessary.decompress, tessary.info):
        with pytest.raises(error):
            call(value)


def test_options_are_keyword_only(sample):
    with pytest.raises(TypeError):
        tessary.compress(sample[0], True)
    with pytest.raises(TypeError):
        tessary.decompress(sample[1], discard_meta=True)


SIGNATURES = {
    tessary.compress: "(data, *, discard_meta=False, proceed_on_warnings=False, verify=False, threads=1, "
                      "checksum=False, partitions=0)",
    tessary.decompress: "(data, *, proceed_on_warnings=False, verify=False)",
    tessary.info: "(data)",
}


@pytest.mark.parametrize("call", SIGNATURES, ids=lambda f: f.__name__)
def test_signatures_are_visible(call):
    signature = inspect.signature(call)
    bare = signature.replace(parameters=[p.replace(annotation=p.empty) for p in signature.parameters.values()],
                             return_annotation=signature.empty)
    assert str(bare) == SIGNATURES[call]
    text = subprocess.run([sys.executable, "-c", f"import tessary; help(tessary.{call.__name__})"],
                          capture_output=True, text=True, check=True).stdout
    assert f"{call.__name__}(data" in text and "Raises tessary.Error" in text


def test_stubs_match_the_compiled_module():
    stub = pathlib.Path(tessary._tessary.__file__).with_name("_tessary.pyi")
    assert stub.with_name("py.typed").is_file()
    tree = ast.parse(stub.read_text())
    declared = {node.name: [a.arg for a in node.args.args] for node in tree.body if isinstance(node, ast.FunctionDef)}
    compiled = {name for name in dir(tessary._tessary) if callable(getattr(tessary._tessary, name))
                and not name.startswith("__")}
    assert set(declared) == compiled
    for call in SIGNATURES:
        assert declared[call.__name__] == list(inspect.signature(call).parameters)


BIG = b"\xff\xd8" + b"Q" * 1_000_000
BAD_ARGUMENTS = [
    # keywords, the error, words of its message
    (dict(verify="yes"), TypeError, "verify must be a bool, not str"),
    (dict(discard_meta=None), TypeError, "discard_meta must be a bool"),
    (dict(proceed_on_warnings=[BIG]), TypeError, "proceed_on_warnings must be a bool, not list"),
    (dict(checksum=b"x"), TypeError, "checksum must be a bool"),
    (dict(threads="4"), TypeError, "threads must be an int, not str"),
    (dict(threads=2.0), TypeError, "threads must be an int, not float"),
    (dict(threads=True), TypeError, "threads must be an int, not bool"),
    (dict(threads=-1), ValueError, "threads must be from 0"),
    (dict(threads=tessary.MAX_THREADS + 1), ValueError, "to 1024"),
    (dict(threads=10**6), ValueError, "threads must be from 0"),
    (dict(threads=10**400), ValueError, "threads must be from 0"),
    (dict(partitions="2"), TypeError, "partitions must be an int, not str"),
    (dict(partitions=False), TypeError, "partitions must be an int, not bool"),
    (dict(partitions=-2), ValueError, "partitions must be from -1"),
    (dict(partitions=tessary.MAX_PARTITIONS + 1), ValueError, "to 4096"),
    (dict(partitions=10**400), ValueError, "partitions must be from -1"),
    (dict(thread=2), TypeError, "unexpected keyword argument 'thread'"),
    (dict(data=BIG), TypeError, "multiple values for argument 'data'"),
]


@pytest.mark.parametrize("keywords,error,words", BAD_ARGUMENTS, ids=[c[2] for c in BAD_ARGUMENTS])
def test_bad_arguments_give_short_messages(keywords, error, words):
    with pytest.raises(error) as caught:
        tessary.compress(BIG, **keywords)
    assert words in str(caught.value) and len(str(caught.value)) < 120


@pytest.mark.parametrize("call", [tessary.decompress, tessary.info], ids=lambda f: f.__name__)
def test_bad_arguments_of_the_others(call):
    with pytest.raises(TypeError) as caught:
        call(BIG, verify=BIG) if call is tessary.decompress else call(BIG, BIG)
    assert len(str(caught.value)) < 120
    with pytest.raises(TypeError) as caught:
        call("Q" * 1_000_000)
    assert len(str(caught.value)) < 120


@pytest.mark.parametrize("threads", [0, 1, 2, tessary.MAX_THREADS])
def test_threads_range(sample, threads):
    jpeg, tsy = sample
    assert tessary.MAX_THREADS == 1024
    assert tessary.compress(jpeg, threads=threads) == tsy


@pytest.mark.parametrize("partitions", [0, 1, 2, -1, tessary.MAX_PARTITIONS])
def test_partition_counts_come_back(sample, partitions):
    jpeg, tsy = sample
    assert tessary.MAX_PARTITIONS == 4096
    coded = tessary.compress(jpeg, partitions=partitions)
    if partitions in (0, 1):
        assert coded == tsy
    assert tessary.decompress(coded) == jpeg


def test_flags_take_integers_as_before(sample):
    jpeg, tsy = sample
    assert tessary.compress(jpeg, verify=1, discard_meta=0) == tsy
    assert tessary.decompress(tsy, verify=1, proceed_on_warnings=0) == jpeg


def test_a_flag_whose_truth_raises(sample):
    class Stubborn(int):
        def __bool__(self):
            raise ZeroDivisionError("no truth")

    with pytest.raises(ZeroDivisionError):
        tessary.compress(sample[0], verify=Stubborn(1))


def test_checksum_keyword_is_accepted(sample):
    jpeg, _ = sample
    for checksum in (False, True):
        assert tessary.decompress(tessary.compress(jpeg, checksum=checksum)) == jpeg
    report = tessary.info(jpeg)
    assert (report["checksum"], report["jpeg_size"]) == (False, None)


def test_checksum_block_is_stored_and_checked(sample):
    jpeg, _ = sample
    plain, checked = tessary.compress(jpeg), tessary.compress(jpeg, checksum=True)
    assert len(checked) > len(plain) and tessary.info(plain)["checksum"] is False
    report = tessary.info(checked)
    assert (report["checksum"], report["jpeg_size"]) == (True, len(jpeg))
    # A changed byte of the body either fails or is caught by the block: never
    # a different JPEG.
    for at in range(len(checked) - 24, len(checked)):
        damaged = bytearray(checked)
        damaged[at] ^= 0x10
        try:
            restored = tessary.decompress(bytes(damaged))
        except tessary.Error:
            continue
        assert restored == jpeg


def test_import_star_keeps_the_builtin_warning():
    namespace = {}
    exec("from tessary import *", namespace)
    assert "Warning" not in namespace and namespace["WarningError"] is tessary.WarningError
    assert set(namespace) - {"__builtins__"} == set(tessary.__all__)
    # The old name still works for code that spells it out.
    assert tessary.Warning is tessary.WarningError and issubclass(tessary.WarningError, tessary.Error)


def truncated(data, size):
    return data[:size]


def with_byte(data, index, value):
    return data[:index] + bytes([value]) + data[index + 1:]


ERROR_CASES = [
    # name, function, input from (jpeg, tsy), code name
    ("empty", tessary.compress, lambda j, t: b"", "truncated"),
    ("text", tessary.compress, lambda j, t: b"plain text, not an image", "unknown_file_type"),
    ("tsy_to_compress", tessary.compress, lambda j, t: t, "unknown_file_type"),
    ("jpeg_to_decompress", tessary.decompress, lambda j, t: j, "unknown_file_type"),
    ("jpeg_cut", tessary.compress, lambda j, t: truncated(j, len(j) // 2), "truncated"),
    ("jpeg_soi_only", tessary.compress, lambda j, t: j[:2], "truncated"),
    ("tsy_cut", tessary.decompress, lambda j, t: truncated(t, len(t) // 2), "corrupt_tsy"),
    ("tsy_other_version", tessary.decompress, lambda j, t: with_byte(t, 2, t[2] + 1), "incompatible_version"),
    ("lossless", tessary.compress, lambda j, t: read(FIXTURES / "refused" / "lossless.jpg"), "unsupported_jpeg"),
    ("info_text", tessary.info, lambda j, t: b"GIF89a", "unknown_file_type"),
]


@pytest.mark.parametrize("name,call,make,code_name", ERROR_CASES, ids=[c[0] for c in ERROR_CASES])
def test_errors(sample, name, call, make, code_name):
    with pytest.raises(tessary.Error) as caught:
        call(make(*sample))
    error = caught.value
    assert type(error) is tessary.Error
    assert (error.code_name, error.level) == (code_name, 2)
    assert isinstance(error.code, int) and error.code > 0
    assert error.message and error.message in str(error) and isinstance(error.step, str)
    # Errors travel between processes (the cluster's workers) whole.
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.code, copy.code_name, copy.level, copy.message, copy.step) == \
        (type(error), error.code, error.code_name, error.level, error.message, error.step)


def test_codes_are_stable(sample):
    names = {}
    for _, call, make, _ in ERROR_CASES:
        try:
            call(make(*sample))
        except tessary.Error as e:
            names[e.code_name] = e.code
    assert names == {"unknown_file_type": 1, "truncated": 2, "unsupported_jpeg": 3, "corrupt_tsy": 6,
                     "incompatible_version": 7}


WARNING_FILES = fixture_jpegs("warn_") + [FIXTURES / "damaged" / "jt_scans_byte_between_scans.jpg"]


@pytest.mark.parametrize("path", WARNING_FILES, ids=lambda p: p.stem)
def test_warnings_stop_the_file(path):
    jpeg = read(path)
    with pytest.raises(tessary.WarningError) as caught:
        tessary.compress(jpeg)
    assert isinstance(caught.value, tessary.Error)
    assert (caught.value.level, caught.value.code_name) == (1, "not_reproducible")
    # Accepted, the file either compresses (and says it is not exact) or
    # fails for good; it never comes back as a warning.
    with warnings.catch_warnings(record=True) as issued:
        warnings.simplefilter("always")
        try:
            tsy = tessary.compress(jpeg, proceed_on_warnings=True)
        except tessary.Error as e:
            assert type(e) is tessary.Error and e.level == 2
        else:
            assert [w.category for w in issued] == [tessary.CodingWarning]
            assert tessary.decompress(tsy) != jpeg
            assert "byte for byte" in str(issued[0].message)


def test_accepted_warning_can_be_made_an_error():
    jpeg = read(FIXTURES / "damaged" / "jt_scans_byte_between_scans.jpg")
    with warnings.catch_warnings():
        warnings.simplefilter("error", tessary.CodingWarning)
        with pytest.raises(tessary.CodingWarning):
            tessary.compress(jpeg, proceed_on_warnings=True)


def test_damaged_files_never_crash(sample):
    """Cuts and byte changes all over both files: bytes or tessary.Error, nothing else."""
    jpeg, tsy = sample
    rng = random.Random(7)
    inputs = []
    for data in (jpeg, tsy):
        inputs += [data[:n] for n in range(0, len(data), max(1, len(data) // 60))]
        for _ in range(150):
            i = rng.randrange(len(data))
            inputs.append(with_byte(data, i, rng.randrange(256)))
        inputs += [data + data, data[:2] + rng.randbytes(len(data))]
    for data in inputs:
        for call in (tessary.compress, tessary.decompress, tessary.info):
            try:
                result = call(data)
            except tessary.Error:
                continue
            assert isinstance(result, (bytes, dict))


def test_threads_give_the_serial_results():
    jpegs = [read(p) for p in clean_jpegs()]
    serial = [tessary.compress(j) for j in jpegs]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        parallel = list(pool.map(tessary.compress, jpegs))
        restored = list(pool.map(tessary.decompress, parallel))
        failures = list(pool.map(lambda t: pytest.raises(tessary.Error, tessary.decompress, t[:len(t) // 2]),
                                 parallel))
    assert parallel == serial
    assert restored == jpegs
    assert all(f.value.code_name == "corrupt_tsy" for f in failures)


def test_lock_released_while_coding():
    # With a switch interval that never expires, the main thread can only run
    # while the worker is inside compress() if compress() let go of the lock.
    jpeg = noise_jpeg(1200, 900)
    state = {"done": False}
    started = threading.Event()

    def work():
        started.set()
        tessary.compress(jpeg)
        state["done"] = True

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        thread = threading.Thread(target=work)
        thread.start()
        started.wait()
        seen_running = not state["done"]
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert seen_running and state["done"]
