// The C interface on top of the C++ one: buffers and sizes instead of
// vectors, error codes in size_t results, and no exception ever let out.
#include "tessary/tessary_c.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "capi/c_context.h"
#include "common/failure_report.h"
#include "tessary/tessary.h"

namespace tessary {
namespace capi {

namespace {

// The codes both interfaces share have the same values.
#define TESSARY_SAME_CODE(name) \
    static_assert(static_cast<int>(ErrorCode::name) == TESSARY_error_##name, "code " #name " differs")
// These checks let code_into_output() pass a library code on with a plain cast. A code added to
// both interfaces needs its line here.
TESSARY_SAME_CODE(unknown_file_type);
TESSARY_SAME_CODE(truncated);
TESSARY_SAME_CODE(unsupported_jpeg);
TESSARY_SAME_CODE(damaged_jpeg);
TESSARY_SAME_CODE(not_reproducible);
TESSARY_SAME_CODE(corrupt_tsy);
TESSARY_SAME_CODE(incompatible_version);
TESSARY_SAME_CODE(limit_exceeded);
TESSARY_SAME_CODE(out_of_memory);
TESSARY_SAME_CODE(verification_failed);
TESSARY_SAME_CODE(write_failed);
TESSARY_SAME_CODE(invalid_argument);
TESSARY_SAME_CODE(internal_error);
#undef TESSARY_SAME_CODE
// Checked apart from the others because the C name is no_error, which the macro cannot form from
// ok.
static_assert(static_cast<int>(ErrorCode::ok) == TESSARY_error_no_error, "code ok differs");

// Codes of this interface alone start here.
constexpr int FIRST_C_CODE = 100;

enum class Direction { compress, decompress };

// A failure of the call itself, found before or after the library ran.
std::size_t refuse(tessary_ctx& ctx, tessary_error_code code, Message message) {
    // Starts from a fresh record, so the step is empty and the output size 0 even if the library
    // ran before the refusal. Copying the message can itself run out of memory; with_context()
    // catches that.
    ctx.last = LastCall{};
    ctx.last.level = Level::fatal;
    ctx.last.message = message_text(message);
    return error_result(code);
}

// Runs one direction into ctx.output and records the outcome.
// @return 0 on success, else an error result.
std::size_t code_into_output(tessary_ctx& ctx, Direction direction, const void* src, std::size_t src_size) {
    const auto* data = static_cast<const std::uint8_t*>(src);
    const Options options = call_options(ctx);
    const Result r = direction == Direction::compress
                         ? ctx.context.compress(data, src_size, ctx.output, options)
                         : ctx.context.decompress(data, src_size, ctx.output, options);
    // The reset keeps output_size at 0 on failure, since it is filled in only after the success
    // test below.
    ctx.last = LastCall{};
    ctx.last.level = r.level;
    ctx.last.message = r.message;
    ctx.last.step = r.step;
    ctx.last.byte_exact = r.byte_exact;
    if (!r.ok()) {
        // Drops any partial output; clear() keeps the vector's capacity for the next call.
        ctx.output.clear();
        // A failure carrying code ok would become error_result(0), which is 0 and reads as
        // success, so it is reported as an internal error.
        return error_result(r.code == ErrorCode::ok ? TESSARY_error_internal_error : static_cast<int>(r.code));
    }
    ctx.last.output_size = ctx.output.size();
    return 0;
}

std::size_t code_into_buffer(tessary_ctx& ctx, Direction direction, void* dst, std::size_t dst_capacity,
                             const void* src, std::size_t src_size) {
    // A null dst with capacity 0 is allowed: the whole conversion runs, a non-empty result ends in
    // dst_size_too_small, and the caller can then read the size needed from the context.
    if (dst == nullptr && dst_capacity > 0)
        return refuse(ctx, TESSARY_error_invalid_argument, Message::no_output_buffer);
    const std::size_t status = code_into_output(ctx, direction, src, src_size);
    if (status != 0) return status;
    const std::size_t size = ctx.output.size();
    if (size > dst_capacity) {
        FailureReport report;
        fail<Message::output_too_large>(report, size, dst_capacity);
        // Only level and message are replaced. last.output_size keeps the full size of the result,
        // for example 5000 when dst held 4000, so the caller can retry with enough room.
        ctx.last.level = report.level;
        ctx.last.message = report.message;
        ctx.output.clear();
        return error_result(TESSARY_error_dst_size_too_small);
    }
    // dst may be null when size is 0, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (size > 0) std::memcpy(dst, ctx.output.data(), size);
    ctx.output.clear();
    return size;
}

std::size_t code_into_allocation(tessary_ctx& ctx, Direction direction, void** dst, const void* src,
                                 std::size_t src_size) {
    const std::size_t status = code_into_output(ctx, direction, src, src_size);
    if (status != 0) return status;
    const std::size_t size = ctx.output.size();
    // malloc(0) may return null, which would look like exhausted memory, so an empty result still
    // gets one byte. It must be malloc because tessary_free() releases the buffer with free().
    void* buffer = std::malloc(size > 0 ? size : 1);
    if (buffer == nullptr) {
        ctx.output.clear();
        return refuse(ctx, TESSARY_error_out_of_memory, Message::out_of_memory);
    }
    if (size > 0) std::memcpy(buffer, ctx.output.data(), size);
    ctx.output.clear();
    *dst = buffer;
    return size;
}

// Calls body(ctx), turning every exception into an error result.
template <typename Body>
std::size_t guarded(tessary_ctx& ctx, Body body) {
    // The handlers call refuse(), which may throw in turn; such an exception leaves this function
    // and is caught in with_context().
    try {
        return body(ctx);
    } catch (const std::bad_alloc&) {
        return refuse(ctx, TESSARY_error_out_of_memory, Message::out_of_memory);
    } catch (...) {
        return refuse(ctx, TESSARY_error_internal_error, Message::internal_error);
    }
}

// A call with the caller's context, or with one of its own when that is NULL.
template <typename Body>
std::size_t with_context(tessary_ctx* given, Body body) {
    try {
        if (given != nullptr) return guarded(*given, body);
        // The local context ends with the call, taking message and step along: a caller who passes
        // NULL learns only the code in the result.
        tessary_ctx local;
        return guarded(local, body);
    } catch (const std::bad_alloc&) {  // no context, or no room for a message
        // Returns the bare code without recording anything, since there may be no context and
        // recording could need memory again.
        return error_result(TESSARY_error_out_of_memory);
    } catch (...) {
        return error_result(TESSARY_error_internal_error);
    }
}

}  // namespace

}  // namespace capi
}  // namespace tessary

using tessary::capi::Direction;
using tessary::capi::error_result;

extern "C" {

unsigned tessary_version_number(void) { return TESSARY_VERSION_NUMBER; }

const char* tessary_version_string(void) { return tessary::version_string(); }

// Error results are the topmost values of size_t: code 1 is SIZE_MAX, code 2 is SIZE_MAX - 1, down
// to TESSARY_error_max_code. The comparison is strict, so the limit one step below that last code
// still counts as a size.
unsigned tessary_is_error(size_t result) { return result > error_result(TESSARY_error_max_code + 1) ? 1 : 0; }

tessary_error_code tessary_get_error_code(size_t result) {
    // Subtracting from 0 again undoes error_result(): SIZE_MAX gives back code 1.
    return tessary_is_error(result) ? static_cast<tessary_error_code>(size_t{0} - result) : TESSARY_error_no_error;
}

const char* tessary_get_error_name(size_t result) { return tessary_get_error_string(tessary_get_error_code(result)); }

const char* tessary_get_error_string(tessary_error_code code) {
    // Has to come before the range test, which answers "unknown" for codes from FIRST_C_CODE up;
    // error_code_name() is asked only about codes below that.
    if (code == TESSARY_error_dst_size_too_small) return "dst_size_too_small";
    if (code < 0 || code >= tessary::capi::FIRST_C_CODE) return "unknown";
    return tessary::error_code_name(static_cast<tessary::ErrorCode>(code));
}

size_t tessary_compress(void* dst, size_t dst_capacity, const void* src, size_t src_size) {
    return tessary_compress_ctx(nullptr, dst, dst_capacity, src, src_size);
}

size_t tessary_decompress(void* dst, size_t dst_capacity, const void* src, size_t src_size) {
    return tessary_decompress_ctx(nullptr, dst, dst_capacity, src, src_size);
}

size_t tessary_compress_bound(size_t jpeg_size) {
    // Every size up to the largest whose bound fits.
    constexpr size_t largest = (SIZE_MAX - 1024) / 3 * 2;
    return jpeg_size > largest ? error_result(TESSARY_error_invalid_argument) : TESSARY_COMPRESS_BOUND(jpeg_size);
}

unsigned long long tessary_get_jpeg_size(const void* src, size_t src_size) {
    if (src == nullptr) return TESSARY_JPEG_SIZE_ERROR;
    try {
        tessary::ImageInfo info;
        const tessary::Result r = tessary::inspect(static_cast<const std::uint8_t*>(src), src_size, info);
        // Input that can be inspected but is of another type, such as a plain JPEG, is an error
        // here too.
        if (!r.ok() || info.type != tessary::FileType::tsy) return TESSARY_JPEG_SIZE_ERROR;
        // A size of 0 means that the file does not tell it, which callers can distinguish from an
        // error.
        return info.jpeg_size != 0 ? info.jpeg_size : TESSARY_JPEG_SIZE_UNKNOWN;
    } catch (...) {
        // No exception may cross into C callers, and with no context involved the reason is not
        // kept.
        return TESSARY_JPEG_SIZE_ERROR;
    }
}

tessary_ctx* tessary_create_ctx(void) {
    try {
        return new tessary_ctx_s();  // its Context allocates too: nothrow new would not cover that
    } catch (...) {
        return nullptr;
    }
}

void tessary_free_ctx(tessary_ctx* ctx) { delete ctx; }

size_t tessary_compress_ctx(tessary_ctx* ctx, void* dst, size_t dst_capacity, const void* src, size_t src_size) {
    // The lambda can capture by reference because with_context() runs it before returning.
    return tessary::capi::with_context(ctx, [&](tessary_ctx& c) {
        return code_into_buffer(c, Direction::compress, dst, dst_capacity, src, src_size);
    });
}

size_t tessary_decompress_ctx(tessary_ctx* ctx, void* dst, size_t dst_capacity, const void* src,
                              size_t src_size) {
    return tessary::capi::with_context(ctx, [&](tessary_ctx& c) {
        return code_into_buffer(c, Direction::decompress, dst, dst_capacity, src, src_size);
    });
}

size_t tessary_compress_alloc(tessary_ctx* ctx, void** dst, const void* src, size_t src_size) {
    // Refused before the context is involved, so the record of its last call stays unchanged.
    if (dst == nullptr) return error_result(TESSARY_error_invalid_argument);
    *dst = nullptr;
    return tessary::capi::with_context(
        ctx, [&](tessary_ctx& c) { return code_into_allocation(c, Direction::compress, dst, src, src_size); });
}

size_t tessary_decompress_alloc(tessary_ctx* ctx, void** dst, const void* src, size_t src_size) {
    // As in tessary_compress_alloc(), *dst is nulled right after this test, so a failed call
    // leaves no stale pointer for the caller to free.
    if (dst == nullptr) return error_result(TESSARY_error_invalid_argument);
    *dst = nullptr;
    return tessary::capi::with_context(
        ctx, [&](tessary_ctx& c) { return code_into_allocation(c, Direction::decompress, dst, src, src_size); });
}

// For buffers from the two alloc functions; NULL is accepted, as free() ignores it.
void tessary_free(void* buffer) { std::free(buffer); }

tessary_level tessary_ctx_last_level(const tessary_ctx* ctx) {
    // The cast carries the number over, so both level enums must number their levels alike.
    return ctx != nullptr ? static_cast<tessary_level>(ctx->last.level) : TESSARY_level_none;
}

// The text belongs to the context: the pointer holds only until the next call that records an
// outcome, or until the context is freed.
const char* tessary_ctx_last_message(const tessary_ctx* ctx) { return ctx != nullptr ? ctx->last.message.c_str() : ""; }

const char* tessary_ctx_last_step(const tessary_ctx* ctx) { return ctx != nullptr ? ctx->last.step.c_str() : ""; }

// Without a context the answer is 1, the same as the default in LastCall.
int tessary_ctx_last_byte_exact(const tessary_ctx* ctx) { return ctx == nullptr || ctx->last.byte_exact ? 1 : 0; }

unsigned long long tessary_ctx_last_output_size(const tessary_ctx* ctx) {
    return ctx != nullptr ? ctx->last.output_size : 0;
}

}  // extern "C"
