"""Lossless recompression of JPEG files into the smaller TSY format, and back.

    import tessary
    tsy = tessary.compress(jpeg_bytes)
    assert tessary.decompress(tsy) == jpeg_bytes
    print(tessary.info(tsy))          # type, width, height, components, sampling, coding

Every call takes any bytes-like object, returns bytes and releases the
interpreter lock while it works, so a thread pool codes several files at once.
Problems raise tessary.Error; a warning that fails the file (because
proceed_on_warnings was not given) raises its subclass tessary.Warning. With
proceed_on_warnings=True such a file succeeds and the warning is issued as a
tessary.CodingWarning through the warnings module.

`python -m tessary.cluster` recompresses whole folder trees on a Dask cluster.
"""


class Error(Exception):
    """A file could not be coded.

    code: the library's error code (int); code_name: its short name ("corrupt_tsy");
    level: 1 for a warning, 2 for a fatal error; message: the library's own
    message text; step: the name of the processing step that raised it.
    """

    def __init__(self, code, code_name, level, message, step=""):
        super().__init__(code, code_name, level, message, step)
        self.code = code
        self.code_name = code_name
        self.level = level
        self.message = message
        self.step = step

    def __str__(self):
        return f"{self.message} ({self.code_name})"


class Warning(Error):  # noqa: A001 - the name the interface promises
    """A warning that failed the file; proceed_on_warnings=True would accept it."""


class CodingWarning(UserWarning):
    """Issued through the warnings module when proceed_on_warnings let a file
    with a warning succeed; the text says whether the output restores the
    input byte for byte."""


from ._tessary import compress, decompress, info, version as _library_version  # noqa: E402

__version__ = _library_version()

__all__ = ["compress", "decompress", "info", "Error", "Warning", "CodingWarning", "__version__"]
