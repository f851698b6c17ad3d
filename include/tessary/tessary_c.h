/* tessary's C interface: lossless recompression of JPEG files into the
 * smaller TSY format, and back to the original JPEG, byte for byte.
 *
 * Valid C99 and C++. Everything works on memory buffers: the library never
 * touches files, never prints, keeps no global state and never lets a C++
 * exception out. Untrusted input is expected: every function checks its
 * arguments and reports bad data with an error code.
 *
 * Functions that produce data return a size_t: the number of bytes written,
 * or an error code, which tessary_is_error() tells apart:
 *
 *     size_t n = tessary_compress(dst, capacity, jpeg, jpeg_size);
 *     if (tessary_is_error(n)) fprintf(stderr, "%s\n", tessary_get_error_name(n));
 *
 * The one-shot functions use the default parameters. A context
 * (tessary_create_ctx) holds parameters, keeps its memory from one call to
 * the next and tells the message, the step and the level of the last
 * problem. One context serves one thread at a time; any number of contexts
 * can be used on different threads at once.
 *
 * Link with the shared library, libtessary.so.2: `pkg-config --cflags --libs
 * tessary-c`, or tessary::tessary_shared in CMake. Only this interface is
 * exported from it; the C++ interface (tessary.h) is the static library's. */
#ifndef TESSARY_C_H
#define TESSARY_C_H

#include <stddef.h> /* size_t */

#include "tessary/tessary_version.h" /* TESSARY_VERSION_MAJOR, _MINOR, _SUFFIX, _STRING */

#ifdef __cplusplus
extern "C" {
#endif

/*-************************************
 *  Version
 **************************************/

/* 205 for version 2.5 (the suffix letter is not counted). */
#define TESSARY_VERSION_NUMBER (TESSARY_VERSION_MAJOR * 100 + TESSARY_VERSION_MINOR)

/*! @return TESSARY_VERSION_NUMBER of the library actually linked. */
unsigned tessary_version_number(void);
/*! @return TESSARY_VERSION_STRING ("2.5k") of the library actually linked. */
const char* tessary_version_string(void);

/*-************************************
 *  Error codes
 **************************************/

/* Why a call did not simply succeed. The values are pinned: they are part of
 * the interface and never change meaning. Values below 100 are those of the
 * C++ interface's tessary::ErrorCode (later versions may add more there);
 * from 100 they belong to this interface alone. */
typedef enum {
    TESSARY_error_no_error = 0,
    TESSARY_error_unknown_file_type = 1,     /* neither a JPEG (FF D8) nor a TSY file ("TY") */
    TESSARY_error_truncated = 2,             /* the data ends before the file does */
    TESSARY_error_unsupported_jpeg = 3,      /* a JPEG coding the format does not cover (lossless, ...) */
    TESSARY_error_damaged_jpeg = 4,          /* marker segments or entropy-coded data that cannot be read */
    TESSARY_error_not_reproducible = 5,      /* a JPEG coding that cannot be written again byte for byte */
    TESSARY_error_corrupt_tsy = 6,           /* a TSY body that cannot be decoded */
    TESSARY_error_incompatible_version = 7,  /* a TSY file of another version of the format */
    TESSARY_error_limit_exceeded = 8,        /* refused by one of the limits */
    TESSARY_error_out_of_memory = 9,
    TESSARY_error_verification_failed = 10,  /* the reverse run did not give the input back */
    TESSARY_error_write_failed = 11,         /* the output could not be written */
    TESSARY_error_invalid_argument = 12,     /* a bad call: null pointer, value out of range */
    TESSARY_error_internal_error = 13,
    TESSARY_error_dst_size_too_small = 100,  /* the result does not fit in dst_capacity */
    TESSARY_error_max_code = 999             /* no code is larger */
} tessary_error_code;

/*! @return 1 when `result` (of a function returning size_t) is an error code, else 0. */
unsigned tessary_is_error(size_t result);
/*! @return the error code of `result`; TESSARY_error_no_error when it is a size. */
tessary_error_code tessary_get_error_code(size_t result);
/*! @return a short, stable, lower-case name of `result`'s code ("corrupt_tsy";
 *  "ok" when it is a size). Never NULL; the string is static. */
const char* tessary_get_error_name(size_t result);
/*! The same for a code ("unknown" for a value that names none). */
const char* tessary_get_error_string(tessary_error_code code);

/*-************************************
 *  One-shot functions
 **************************************/

/*! Compresses the JPEG in src[0 .. src_size) to TSY in dst[0 .. dst_capacity).
 *  src may be NULL only when src_size is 0, dst only when dst_capacity is 0.
 *  Nothing is written beyond dst_capacity; after a failure dst may hold
 *  anything.
 *  @return the size of the TSY file written into dst, or an error code
 *  (TESSARY_error_dst_size_too_small when it does not fit). */
size_t tessary_compress(void* dst, size_t dst_capacity, const void* src, size_t src_size);

/*! Decompresses the TSY file in src[0 .. src_size) to the JPEG it was made
 *  from, in dst[0 .. dst_capacity). The same rules as for tessary_compress.
 *  A TSY file can be far smaller than its JPEG, so no size of dst follows
 *  from src_size: use tessary_get_jpeg_size() where the file stores it,
 *  else tessary_decompress_alloc(), or retry with the size that
 *  tessary_ctx_last_output_size() tells after TESSARY_error_dst_size_too_small.
 *  @return the size of the JPEG written into dst, or an error code. */
size_t tessary_decompress(void* dst, size_t dst_capacity, const void* src, size_t src_size);

/* A buffer size for the TSY file of a JPEG of `jpeg_size` bytes. The format
 * has no stored mode to fall back on, so no size is proven to suffice for
 * every conceivable JPEG; this one is three times the largest growth
 * measured (random bytes inside a JPEG grow by about 16%; photographs shrink
 * by about a quarter). Should a TSY not fit, compression fails with
 * TESSARY_error_dst_size_too_small and nothing is lost;
 * tessary_compress_alloc() needs no bound. Usable in constant expressions. */
#define TESSARY_COMPRESS_BOUND(jpeg_size) ((jpeg_size) + ((jpeg_size) >> 1) + 1024)

/*! @return TESSARY_COMPRESS_BOUND(jpeg_size), or an error code
 *  (TESSARY_error_invalid_argument) when that does not fit in a size_t. */
size_t tessary_compress_bound(size_t jpeg_size);

/* What tessary_get_jpeg_size() returns when the TSY file does not store the
 * size (only a file with a checksum block does), and when the data is not
 * a TSY file it can read. */
#define TESSARY_JPEG_SIZE_UNKNOWN (0ULL - 1)
#define TESSARY_JPEG_SIZE_ERROR (0ULL - 2)

/*! Reads the headers of the TSY file in src[0 .. src_size). The size is what
 *  the file claims: an untrusted file may claim any size, so check it against
 *  your own bound before allocating; a file whose body does not restore the
 *  claimed bytes fails to decompress.
 *  @return the size of the JPEG it restores, TESSARY_JPEG_SIZE_UNKNOWN when
 *  the file does not store it, TESSARY_JPEG_SIZE_ERROR when src is no TSY
 *  file whose headers can be read (also a JPEG or NULL). */
unsigned long long tessary_get_jpeg_size(const void* src, size_t src_size);

/*-************************************
 *  Contexts and parameters
 **************************************/

typedef struct tessary_ctx_s tessary_ctx;

/*! @return a context with the default parameters, or NULL when out of memory. */
tessary_ctx* tessary_create_ctx(void);
/*! Releases ctx and everything it holds. NULL does nothing. */
void tessary_free_ctx(tessary_ctx* ctx);

/* The parameters of a context. Booleans take 0 or 1. The limits refuse a
 * file with TESSARY_error_limit_exceeded before anything large is allocated;
 * 0 means no limit, and the defaults pass every real photograph. */
typedef enum {
    TESSARY_p_discard_meta = 1,         /* drop APPn, COM and other non-essential segments; default 0 */
    TESSARY_p_proceed_on_warnings = 2,  /* a file with only warnings succeeds; default 0 */
    TESSARY_p_verify = 3,               /* run the reverse direction and compare byte for byte; default 0 */
    /* Compression adds a checksum block (the JPEG's size and a CRC-32C of its
     * bytes); decompression checks a block whenever a file has one. Default 0. */
    TESSARY_p_checksum = 4,
    /* Threads one file may use for its partitions and its JPEG writing: 0 one
     * per core, below 0 one; the bytes are the same for every value. Default 1. */
    TESSARY_p_threads = 5,
    /* Compression splits the coded body into this many partitions, so that
     * both directions can use several threads on one file: 0 and 1 the plain
     * format, -1 a count chosen from the picture's size, at most 4096.
     * Decompression reads the count from the file. Default 0. */
    TESSARY_p_partitions = 6,
    TESSARY_p_max_pixels = 10,             /* width x height of the frame */
    TESSARY_p_max_coefficient_bytes = 11,  /* memory of the coefficient planes */
    TESSARY_p_max_scans = 12,              /* scans of a progressive JPEG; at most 4294967295 */
    TESSARY_p_max_input_bytes = 13,        /* size of one input */
    /* Not a parameter: gives the type the range of int, so that the library
     * (C++) may read any value a C caller passes, and refuse it. */
    TESSARY_p_int_range = 0x7FFFFFFF
} tessary_parameter;

/*! Sets one parameter of ctx for the calls that follow.
 *  @return 0, or an error code (TESSARY_error_invalid_argument for a NULL
 *  ctx, an unknown parameter or a value out of its range; ctx is unchanged). */
size_t tessary_ctx_set_parameter(tessary_ctx* ctx, tessary_parameter param, long long value);
/*! Stores the current value of one parameter of ctx in *value.
 *  @return 0, or an error code (TESSARY_error_invalid_argument). */
size_t tessary_ctx_get_parameter(const tessary_ctx* ctx, tessary_parameter param, long long* value);
/*! Fixed compression settings for the four component slots: segment_count
 *  1..49, noise_threshold 0..10 (checked when a JPEG is compressed). Both
 *  NULL: settings chosen from each image again (the default). One NULL is
 *  TESSARY_error_invalid_argument. @return 0 or an error code. */
size_t tessary_ctx_set_settings(tessary_ctx* ctx, const unsigned char segment_count[4],
                                const unsigned char noise_threshold[4]);
/*! Every parameter and setting back to its default; the step callback off. */
void tessary_ctx_reset_parameters(tessary_ctx* ctx);

/* Told about every processing step of a call, in order: once when it starts
 * (finished 0) and once when it ends (finished 1, with succeeded and its wall
 * time). `step` is the program's step name ("Decompressing JPEG image data"),
 * valid during the call. Called on the thread that made the call. */
typedef void (*tessary_step_callback)(void* opaque, const char* step, int finished, int succeeded,
                                      int milliseconds);
/*! Sets the callback of ctx; NULL turns it off. */
void tessary_ctx_set_step_callback(tessary_ctx* ctx, tessary_step_callback callback, void* opaque);

/*! tessary_compress and tessary_decompress with the parameters of ctx (NULL:
 *  the defaults, as the one-shot functions). */
size_t tessary_compress_ctx(tessary_ctx* ctx, void* dst, size_t dst_capacity, const void* src, size_t src_size);
size_t tessary_decompress_ctx(tessary_ctx* ctx, void* dst, size_t dst_capacity, const void* src,
                              size_t src_size);

/*-************************************
 *  Allocating functions
 **************************************/

/*! Compress or decompress into a buffer the library allocates: on success
 *  *dst holds the result, to be released with tessary_free(); on failure
 *  *dst is NULL. ctx may be NULL for the default parameters.
 *  @return the size of *dst, or an error code. */
size_t tessary_compress_alloc(tessary_ctx* ctx, void** dst, const void* src, size_t src_size);
size_t tessary_decompress_alloc(tessary_ctx* ctx, void** dst, const void* src, size_t src_size);
/*! Releases a buffer of tessary_compress_alloc or tessary_decompress_alloc
 *  (not free(), which may belong to another C runtime). NULL does nothing. */
void tessary_free(void* buffer);

/*-************************************
 *  What the last call of a context found
 **************************************/

typedef enum {
    TESSARY_level_none = 0,
    TESSARY_level_warning = 1, /* a tolerable problem: the file fails unless proceed_on_warnings */
    TESSARY_level_fatal = 2
} tessary_level;

/*! Of the last compress or decompress call with ctx (none before the first). */
tessary_level tessary_ctx_last_level(const tessary_ctx* ctx);
/*! The program's own message text ("" when there was no problem), and the
 *  display name of the step that raised it ("Checking values range"; "" when
 *  none). Valid until the next call with ctx. Never NULL. */
const char* tessary_ctx_last_message(const tessary_ctx* ctx);
const char* tessary_ctx_last_step(const tessary_ctx* ctx);
/*! 0 when the last file succeeded under proceed_on_warnings although it
 *  does not come back byte for byte; else 1. */
int tessary_ctx_last_byte_exact(const tessary_ctx* ctx);
/*! The size of the last call's result: after TESSARY_error_dst_size_too_small,
 *  the capacity that call needed; 0 when it produced nothing. */
unsigned long long tessary_ctx_last_output_size(const tessary_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif /* TESSARY_C_H */
