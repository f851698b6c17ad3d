/* A C program on the C interface: round-trips a JPEG file through caller
 * buffers, an allocation and a retry with the size a context tells, and
 * checks the refusals a C caller meets first. Exit status 0 when all hold. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tessary/tessary_c.h>

/* Raised by CHECK and read only at the end of main, so one run reports every failed check it
   reaches and still exits with 1. */
static int failures = 0;

/* A failed check is printed and counted but does not stop the program. The do/while makes the
   macro a single statement, and the condition is evaluated exactly once, which matters because
   several checks below make the library call inside it. */
#define CHECK(condition)                                                     \
    do {                                                                     \
        if (!(condition)) {                                                  \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                      \
        }                                                                    \
    } while (0)

/* Seeks to the end for the length, rewinds and reads everything in one go. The caller owns the
   returned buffer and frees it with free(). NULL means that opening, seeking, allocating or
   reading failed, and *size is then not to be used. */
static unsigned char* read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    unsigned char* data;
    long length;
    if (f == NULL) return NULL;
    if (fseek(f, 0, SEEK_END) != 0 || (length = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return NULL;
    }
    /* The extra byte keeps the request above zero for an empty file, where malloc(0) could return
       NULL and look like a failure. */
    data = malloc((size_t)length + 1);
    if (data != NULL && fread(data, 1, (size_t)length, f) != (size_t)length) {
        free(data);
        data = NULL;
    }
    fclose(f);
    *size = (size_t)length;
    return data;
}

int main(int argc, char** argv) {
    size_t jpeg_size = 0, tsy_size, size;
    unsigned char *jpeg, *tsy, *back;
    void* allocated = NULL;
    tessary_ctx* ctx;
    const unsigned char gif[6] = {'G', 'I', 'F', '8', '9', 'a'};

    /* argc is tested first, so argv[1] is read only when it exists. An unreadable file gives the
       same usage message and status 2. */
    if (argc != 2 || (jpeg = read_file(argv[1], &jpeg_size)) == NULL) {
        fprintf(stderr, "usage: c_roundtrip FILE.jpg\n");
        return 2;
    }
    CHECK(tessary_version_number() == TESSARY_VERSION_NUMBER);
    CHECK(strcmp(tessary_version_string(), TESSARY_VERSION_STRING) == 0);

    tsy = malloc(tessary_compress_bound(jpeg_size));
    tsy_size = tessary_compress(tsy, tessary_compress_bound(jpeg_size), jpeg, jpeg_size);
    CHECK(!tessary_is_error(tsy_size));
    /* On failure tsy_size holds an error code instead of a length, so going on would pass it as a
       buffer size to the calls below. */
    if (tessary_is_error(tsy_size)) {
        fprintf(stderr, "compress: %s\n", tessary_get_error_name(tsy_size));
        return 1;
    }
    CHECK(tsy_size < jpeg_size);

    /* The plain format does not store the JPEG's size: ask a context. */
    ctx = tessary_create_ctx();
    CHECK(ctx != NULL);
    CHECK(tessary_get_jpeg_size(tsy, tsy_size) == TESSARY_JPEG_SIZE_UNKNOWN);
    /* An empty destination makes this call fail on purpose. The context remembers the size the
       output would have had, and that size is what the retry allocates for. */
    size = tessary_decompress_ctx(ctx, NULL, 0, tsy, tsy_size);
    CHECK(tessary_get_error_code(size) == TESSARY_error_dst_size_too_small);
    CHECK(tessary_ctx_last_output_size(ctx) == jpeg_size);
    back = malloc(jpeg_size);
    CHECK(tessary_decompress_ctx(ctx, back, jpeg_size, tsy, tsy_size) == jpeg_size);
    CHECK(memcmp(back, jpeg, jpeg_size) == 0);

    CHECK(tessary_ctx_set_parameter(ctx, TESSARY_p_verify, 1) == 0);
    size = tessary_compress_alloc(ctx, &allocated, jpeg, jpeg_size);
    /* The allocating call must give byte for byte what the one-shot call gave; turning on verify
       may not change the output. */
    CHECK(size == tsy_size && allocated != NULL && memcmp(allocated, tsy, tsy_size) == 0);
    tessary_free(allocated);

    /* With a checksum block the file tells the JPEG's size. */
    CHECK(tessary_ctx_set_parameter(ctx, TESSARY_p_checksum, 1) == 0);
    /* The parameters set so far stay in force on the context, so this run has both verify and
       checksum on. The earlier allocation must already be freed, as its pointer is overwritten
       here. */
    size = tessary_compress_alloc(ctx, &allocated, jpeg, jpeg_size);
    CHECK(!tessary_is_error(size) && tessary_get_jpeg_size(allocated, size) == jpeg_size);
    CHECK(tessary_decompress(back, jpeg_size, allocated, size) == jpeg_size && memcmp(back, jpeg, jpeg_size) == 0);
    tessary_free(allocated);

    /* Refusals. */
    size = tessary_compress_ctx(ctx, back, jpeg_size, gif, sizeof gif);
    /* Six bytes of a GIF signature are enough to be told apart from a damaged JPEG. From here on
       back is only scratch space, its contents having been compared already. */
    CHECK(tessary_is_error(size) && tessary_get_error_code(size) == TESSARY_error_unknown_file_type);
    CHECK(strcmp(tessary_get_error_name(size), "unknown_file_type") == 0);
    CHECK(tessary_ctx_last_level(ctx) == TESSARY_level_fatal && tessary_ctx_last_message(ctx)[0] != '\0');
    size = tessary_decompress(back, jpeg_size, tsy, tsy_size / 2);
    CHECK(tessary_get_error_code(size) == TESSARY_error_corrupt_tsy);
    /* A null destination with a capacity of 1 is an invalid argument, while the null destination
       with capacity 0 above was merely too small. */
    CHECK(tessary_get_error_code(tessary_compress(NULL, 1, jpeg, jpeg_size)) == TESSARY_error_invalid_argument);
    CHECK(tessary_get_error_code(tessary_ctx_set_parameter(ctx, TESSARY_p_verify, 7)) ==
          TESSARY_error_invalid_argument);

    tessary_free_ctx(ctx);
    free(back);
    free(tsy);
    free(jpeg);
    if (failures == 0) printf("tessary %s from C: %zu -> %zu bytes and back\n", tessary_version_string(), jpeg_size, tsy_size);
    return failures == 0 ? 0 : 1;
}
