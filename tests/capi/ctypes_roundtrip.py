"""The shared library from Python's ctypes, as a binding in another language
would use it: round trip of a JPEG, a too small buffer, error names.

    python3 ctypes_roundtrip.py LIBRARY FILE.jpg
"""
import ctypes
import sys

ERROR_MAX_CODE = 999
DST_SIZE_TOO_SMALL = 100


def load(path):
    lib = ctypes.CDLL(path)
    size_t, buffer, ctx = ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p
    signatures = {
        "tessary_compress": (size_t, [buffer, size_t, ctypes.c_char_p, size_t]),
        "tessary_decompress": (size_t, [buffer, size_t, ctypes.c_char_p, size_t]),
        "tessary_compress_bound": (size_t, [size_t]),
        "tessary_is_error": (ctypes.c_uint, [size_t]),
        "tessary_get_error_name": (ctypes.c_char_p, [size_t]),
        "tessary_get_jpeg_size": (ctypes.c_ulonglong, [ctypes.c_char_p, size_t]),
        "tessary_version_string": (ctypes.c_char_p, []),
        "tessary_create_ctx": (ctx, []),
        "tessary_free_ctx": (None, [ctx]),
        "tessary_decompress_alloc": (size_t, [ctx, ctypes.POINTER(buffer), ctypes.c_char_p, size_t]),
        "tessary_decompress_ctx": (size_t, [ctx, buffer, size_t, ctypes.c_char_p, size_t]),
        "tessary_ctx_last_output_size": (ctypes.c_ulonglong, [ctx]),
        "tessary_ctx_last_message": (ctypes.c_char_p, [ctx]),
        "tessary_free": (None, [buffer]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype, function.argtypes = result, arguments
    return lib


def code(result):
    return (1 << (8 * ctypes.sizeof(ctypes.c_size_t))) - result


def main(library, sample):
    lib = load(library)
    jpeg = open(sample, "rb").read()

    bound = lib.tessary_compress_bound(len(jpeg))
    out = ctypes.create_string_buffer(bound)
    n = lib.tessary_compress(out, bound, jpeg, len(jpeg))
    assert not lib.tessary_is_error(n), lib.tessary_get_error_name(n)
    tsy = out.raw[:n]
    assert tsy[:2] == b"TY" and len(tsy) < len(jpeg)

    back = ctypes.create_string_buffer(len(jpeg))
    assert lib.tessary_decompress(back, len(jpeg), tsy, len(tsy)) == len(jpeg)
    assert back.raw == jpeg

    allocated = ctypes.c_void_p()
    m = lib.tessary_decompress_alloc(None, ctypes.byref(allocated), tsy, len(tsy))
    assert m == len(jpeg) and ctypes.string_at(allocated, m) == jpeg
    lib.tessary_free(allocated)

    ctx = lib.tessary_create_ctx()
    assert ctx
    small = ctypes.create_string_buffer(100)
    r = lib.tessary_decompress_ctx(ctx, small, 100, tsy, len(tsy))
    assert code(r) == DST_SIZE_TOO_SMALL, r
    assert lib.tessary_get_error_name(r) == b"dst_size_too_small"
    assert lib.tessary_ctx_last_output_size(ctx) == len(jpeg)
    assert b"does not fit" in lib.tessary_ctx_last_message(ctx)
    lib.tessary_free_ctx(ctx)

    r = lib.tessary_decompress(back, len(jpeg), b"GIF89a", 6)
    assert lib.tessary_is_error(r) and lib.tessary_get_error_name(r) == b"unknown_file_type"
    assert lib.tessary_get_jpeg_size(tsy, len(tsy)) == (1 << 64) - 1  # not stored
    assert lib.tessary_get_jpeg_size(None, 0) == (1 << 64) - 2
    print(f"tessary {lib.tessary_version_string().decode()} through ctypes: "
          f"{len(jpeg)} -> {len(tsy)} bytes and back")


if __name__ == "__main__":
    main(*sys.argv[1:])
