"""Lossless recompression of JPEG files into the smaller TSY format, and back.

    import tessary
    tsy = tessary.compress(jpeg_bytes)
    assert tessary.decompress(tsy) == jpeg_bytes
    print(tessary.info(tsy))          # type, width, height, components, sampling, coding

Every call takes any bytes-like object, returns bytes and releases the
interpreter lock while it works, so a thread pool codes several files at once.
Problems raise tessary.Error; a warning that fails the file (because
proceed_on_warnings was not given) raises its subclass tessary.WarningError. With
proceed_on_warnings=True such a file succeeds and the warning is issued as a
tessary.CodingWarning through the warnings module.

`python -m tessary.cluster` recompresses whole folder trees on a Dask cluster.
"""

from typing import Dict, List, Optional, Tuple, TypedDict, Union

from . import _tessary

#: What every function takes as its data: any C-contiguous bytes-like object.
BytesLike = Union[bytes, bytearray, memoryview]

#: The most threads compress() accepts (0 means one per core).
MAX_THREADS: int = _tessary.MAX_THREADS

#: The most partitions compress() accepts (-1 means chosen from the picture's size).
MAX_PARTITIONS: int = _tessary.MAX_PARTITIONS


class ImageInfo(TypedDict):
    """What info() returns (a plain dict)."""
    type: str                  # "jpeg", "tsy"
    file_size: int
    width: int
    height: int
    components: int
    sampling: List[Tuple[int, int]]
    coding: Optional[str]      # "sequential", "progressive"
    scans: int
    restart_interval: int
    settings: Optional[Dict[str, List[int]]]
    checksum: bool
    jpeg_size: Optional[int]
    partitions: int            # TSY: the partitions its body is cut into; 0 plain


class Error(Exception):
    """A file could not be coded.

    code: the library's error code (int); code_name: its short name ("corrupt_tsy");
    level: 1 for a warning, 2 for a fatal error; message: the library's own
    message text; step: the name of the processing step that raised it.
    """

    def __init__(self, code: int, code_name: str, level: int, message: str, step: str = "") -> None:
        super().__init__(code, code_name, level, message, step)
        self.code = code
        self.code_name = code_name
        self.level = level
        self.message = message
        self.step = step

    def __str__(self) -> str:
        return f"{self.message} ({self.code_name})"


class WarningError(Error):
    """A warning that failed the file; proceed_on_warnings=True would accept it."""


# The class's old name, kept for existing code; outside __all__, so that
# `from tessary import *` leaves the built-in Warning alone.
Warning = WarningError  # noqa: A001


class CodingWarning(UserWarning):
    """Issued through the warnings module when proceed_on_warnings let a file
    with a warning succeed; the text says whether the output restores the
    input byte for byte."""


def compress(data: BytesLike, *, discard_meta: bool = False, proceed_on_warnings: bool = False,
             verify: bool = False, threads: int = 1, checksum: bool = False, partitions: int = 0) -> bytes:
    """Compresses a JPEG (any bytes-like object) to TSY.

    discard_meta: drop APPn, COM and other non-essential segments.
    proceed_on_warnings: a file with only warnings succeeds.
    verify: decompress the result in memory and compare it with the input.
    threads: threads the file's partitions and JPEG writing may use, 0 (one
    per core) to MAX_THREADS (1024); the bytes are the same for every value.
    checksum: add a checksum block (the JPEG's length and a CRC-32C of its
    bytes), checked whenever the file is decompressed.
    partitions: split the coded body into that many partitions, so that both
    directions can use several threads on one file; 0 and 1 give the plain
    format, -1 a count chosen from the picture's size, at most MAX_PARTITIONS
    (4096). The bytes depend on the count, never on threads.

    Raises tessary.Error (tessary.WarningError for a warning that fails the
    file), TypeError or ValueError for a bad argument. A warning accepted by
    proceed_on_warnings is issued as tessary.CodingWarning.
    """
    return _tessary.compress(data, discard_meta, proceed_on_warnings, verify, threads, checksum, partitions)


def decompress(data: BytesLike, *, proceed_on_warnings: bool = False, verify: bool = False) -> bytes:
    """Decompresses a TSY file to the JPEG it was made from.

    verify: compress the result again in memory and compare it with the input.
    A checksum block, when the file has one, is always checked.

    Raises tessary.Error (tessary.WarningError for a warning that fails the
    file), TypeError for a bad argument.
    """
    return _tessary.decompress(data, proceed_on_warnings, verify)


def info(data: BytesLike) -> ImageInfo:
    """Reads the headers of a JPEG or TSY file.

    The keys: type ('jpeg' or 'tsy'), file_size, width, height, components,
    sampling (a (horizontal, vertical) pair per component), coding
    ('sequential' or 'progressive'), scans, restart_interval, settings (TSY
    files with fixed settings: segment_count and noise_threshold per component
    slot; otherwise None), checksum (a TSY file carries a checksum block),
    jpeg_size (the size of the JPEG a TSY file restores, when its checksum
    block tells it; otherwise None). Raises tessary.Error.
    """
    return _tessary.info(data)


__version__: str = _tessary.version()

__all__ = ["compress", "decompress", "info", "Error", "WarningError", "CodingWarning", "__version__"]
