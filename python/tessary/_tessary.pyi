# The compiled core; tessary/__init__.py wraps it with keyword arguments and
# documents it. Every option is positional here.
from typing import Union

from . import ImageInfo

_BytesLike = Union[bytes, bytearray, memoryview]

MAX_THREADS: int
MAX_PARTITIONS: int

def version() -> str: ...
def compress(data: _BytesLike, discard_meta: bool, proceed_on_warnings: bool, verify: bool, threads: int,
             checksum: bool, partitions: int) -> bytes: ...
def decompress(data: _BytesLike, proceed_on_warnings: bool, verify: bool) -> bytes: ...
def info(data: _BytesLike) -> ImageInfo: ...
