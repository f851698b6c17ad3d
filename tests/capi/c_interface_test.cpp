// The C interface, called as a C program would, and what it hands to the C++ one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capi/c_context.h"
#include "test_support.h"
#include "tessary/tessary.h"
#include "tessary/tessary_c.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fixture(const std::string& name) { return test_support::read_file(test_support::fixtures_dir() + "/jpeg/" + name); }

// Frees the context through the C interface, also when a failed ASSERT leaves the test early.
struct CtxDeleter {
    void operator()(tessary_ctx* ctx) const { tessary_free_ctx(ctx); }
};
using Ctx = std::unique_ptr<tessary_ctx, CtxDeleter>;
Ctx make_ctx() { return Ctx(tessary_create_ctx()); }

// The reference for the C calls. A failure here is recorded in the calling test but does not stop
// it.
Bytes cxx_compress(const Bytes& jpeg, const tessary::Options& options = tessary::Options()) {
    Bytes tsy;
    EXPECT_TRUE(tessary::compress(jpeg.data(), jpeg.size(), tsy, options).ok());
    return tsy;
}

// Calls f(dst, capacity) with a buffer of `capacity` bytes followed by guard
// bytes, and checks that the guard bytes stay as they were.
template <typename F>
std::size_t with_guarded_buffer(std::size_t capacity, Bytes& out, F f) {
    // An overrun shows as a guard byte that is no longer 0xA5, as far as it lies within these 64
    // bytes.
    constexpr std::size_t GUARD = 64;
    Bytes buffer(capacity + GUARD, 0xA5);
    const std::size_t r = f(buffer.data(), capacity);
    for (std::size_t i = capacity; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xA5) << "written past the capacity";
    // Drops the guard, so that `out` can be compared directly with an expected output.
    buffer.resize(capacity);
    out = buffer;
    return r;
}

TEST(CInterface, RoundTripsGiveTheCxxInterfacesBytesThroughEveryEntry) {
    Ctx ctx = make_ctx();
    ASSERT_TRUE(ctx);
    for (const char* name : {"baseline_420_q75.jpg", "prog_420_default.jpg", "cmyk_restart.jpg", "odd_1x1.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes jpeg = fixture(name);
        const Bytes expected = cxx_compress(jpeg);
        // The bound is only an upper limit for the buffer; the call returns the size really used,
        // to which the vector is cut before the comparison.
        Bytes tsy(tessary_compress_bound(jpeg.size()));
        const std::size_t n = tessary_compress(tsy.data(), tsy.size(), jpeg.data(), jpeg.size());
        ASSERT_FALSE(tessary_is_error(n)) << tessary_get_error_name(n);
        tsy.resize(n);
        EXPECT_EQ(tsy, expected);

        Bytes restored(jpeg.size());
        EXPECT_EQ(tessary_decompress(restored.data(), restored.size(), tsy.data(), tsy.size()), jpeg.size());
        EXPECT_EQ(restored, jpeg);

        // The same context, reused, and exact buffers.
        Bytes again(tsy.size());
        EXPECT_EQ(tessary_compress_ctx(ctx.get(), again.data(), again.size(), jpeg.data(), jpeg.size()), tsy.size());
        EXPECT_EQ(again, tsy);
        EXPECT_EQ(tessary_ctx_last_level(ctx.get()), TESSARY_level_none);
        EXPECT_STREQ(tessary_ctx_last_message(ctx.get()), "");
        EXPECT_EQ(tessary_ctx_last_output_size(ctx.get()), tsy.size());

        // The alloc functions hand over a buffer that the caller owns and gives back with
        // tessary_free.
        void* allocated = nullptr;
        const std::size_t m = tessary_decompress_alloc(ctx.get(), &allocated, tsy.data(), tsy.size());
        ASSERT_EQ(m, jpeg.size());
        ASSERT_NE(allocated, nullptr);
        EXPECT_EQ(std::memcmp(allocated, jpeg.data(), m), 0);
        tessary_free(allocated);
        // Cleared so that the next check for a pointer cannot pass on the one just freed.
        allocated = nullptr;
        // A null context is accepted here and gives the same bytes as the context used above.
        EXPECT_EQ(tessary_compress_alloc(nullptr, &allocated, jpeg.data(), jpeg.size()), tsy.size());
        ASSERT_NE(allocated, nullptr);
        EXPECT_EQ(std::memcmp(allocated, tsy.data(), tsy.size()), 0);
        tessary_free(allocated);
    }
}

TEST(CInterface, TooSmallBuffersAreRefusedUntouchedBeyondCapacityWithTheSizeNeeded) {
    const Bytes jpeg = fixture("baseline_420_q75.jpg");
    const Bytes tsy = cxx_compress(jpeg);
    Ctx ctx = make_ctx();
    struct Case {
        // Input and expected output are references, so both vectors must outlive the loop; the two
        // cases swap their roles.
        const char* what;
        const Bytes& input;
        const Bytes& output;
        bool compress;
    };
    for (const Case& c : {Case{"compress", jpeg, tsy, true}, Case{"decompress", tsy, jpeg, false}}) {
        SCOPED_TRACE(c.what);
        auto run = [&](void* dst, std::size_t capacity) {
            return c.compress ? tessary_compress_ctx(ctx.get(), dst, capacity, c.input.data(), c.input.size())
                              : tessary_decompress_ctx(ctx.get(), dst, capacity, c.input.data(), c.input.size());
        };
        Bytes out;
        // One byte short is the tightest refusal; the guard bytes show that nothing is written
        // past the smaller capacity.
        const std::size_t r = with_guarded_buffer(c.output.size() - 1, out, run);
        EXPECT_EQ(tessary_get_error_code(r), TESSARY_error_dst_size_too_small);
        EXPECT_STREQ(tessary_get_error_name(r), "dst_size_too_small");
        EXPECT_EQ(tessary_ctx_last_level(ctx.get()), TESSARY_level_fatal);
        EXPECT_NE(std::string(tessary_ctx_last_message(ctx.get())).find("does not fit"), std::string::npos);
        // The size needed is told, so one retry suffices; also after asking with no buffer at all.
        EXPECT_EQ(tessary_ctx_last_output_size(ctx.get()), c.output.size());
        // No buffer with capacity 0 works as a question for the size: the call is still refused
        // with the same code, but the size needed can be read from the context afterwards.
        EXPECT_EQ(tessary_get_error_code(run(nullptr, 0)), TESSARY_error_dst_size_too_small);
        EXPECT_EQ(tessary_ctx_last_output_size(ctx.get()), c.output.size());
        // A buffer of exactly the size told is enough, with no spare byte.
        EXPECT_EQ(with_guarded_buffer(c.output.size(), out, run), c.output.size());
        EXPECT_EQ(out, c.output);
    }
    // One-shot calls refuse the same way.
    Bytes small(10);
    EXPECT_EQ(tessary_get_error_code(tessary_compress(small.data(), small.size(), jpeg.data(), jpeg.size())),
              TESSARY_error_dst_size_too_small);
    EXPECT_EQ(tessary_get_error_code(tessary_decompress(small.data(), small.size(), tsy.data(), tsy.size())),
              TESSARY_error_dst_size_too_small);
}

TEST(CInterface, BadArgumentsGiveCodesNeverCrashes) {
    const Bytes jpeg = fixture("baseline_420_q75.jpg");
    // Has to hold the whole compressed fixture, because the "no context" row expects success.
    Bytes dst(100000);
    // Starts as a non-null value, so that the check after the loop proves that the failing call
    // cleared it.
    void* allocated = &dst;
    // The calls run while this array is filled, in the order of the rows, and the loop only looks
    // at their results. A null input with size 10 is a wrong argument, whereas a null input of
    // size 0 counts as an empty file and is reported as truncated. A null context is accepted by
    // the compressing call, but not by the two that would have to store something in it.
    const struct {
        const char* what;
        std::size_t result;
        tessary_error_code code;
    } cases[] = {
        {"no input, size given", tessary_compress(dst.data(), dst.size(), nullptr, 10), TESSARY_error_invalid_argument},
        {"no input, no size", tessary_decompress(dst.data(), dst.size(), nullptr, 0), TESSARY_error_truncated},
        {"no output, capacity given", tessary_compress(nullptr, 10, jpeg.data(), jpeg.size()),
         TESSARY_error_invalid_argument},
        {"no context", tessary_compress_ctx(nullptr, dst.data(), dst.size(), jpeg.data(), jpeg.size()),
         TESSARY_error_no_error},
        {"nowhere to put the allocation", tessary_compress_alloc(nullptr, nullptr, jpeg.data(), jpeg.size()),
         TESSARY_error_invalid_argument},
        {"allocation of nothing", tessary_decompress_alloc(nullptr, &allocated, nullptr, 0), TESSARY_error_truncated},
        {"parameter of no context", tessary_ctx_set_parameter(nullptr, TESSARY_p_verify, 1),
         TESSARY_error_invalid_argument},
        {"settings of no context", tessary_ctx_set_settings(nullptr, nullptr, nullptr),
         TESSARY_error_invalid_argument},
        {"bound beyond size_t", tessary_compress_bound(SIZE_MAX / 3 * 2), TESSARY_error_invalid_argument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tessary_get_error_code(c.result), c.code) << tessary_get_error_name(c.result);
    }
    EXPECT_EQ(allocated, nullptr);  // cleared on failure
    long long value = 0;
    EXPECT_TRUE(tessary_is_error(tessary_ctx_get_parameter(nullptr, TESSARY_p_verify, &value)));
    EXPECT_EQ(tessary_get_jpeg_size(nullptr, 0), TESSARY_JPEG_SIZE_ERROR);
    EXPECT_EQ(tessary_get_jpeg_size(nullptr, 100), TESSARY_JPEG_SIZE_ERROR);
    // Without a context the last-call questions have plain answers.
    EXPECT_EQ(tessary_ctx_last_level(nullptr), TESSARY_level_none);
    EXPECT_STREQ(tessary_ctx_last_message(nullptr), "");
    EXPECT_STREQ(tessary_ctx_last_step(nullptr), "");
    EXPECT_EQ(tessary_ctx_last_output_size(nullptr), 0u);
    // These four return nothing; the test is that they accept null and come back.
    tessary_ctx_reset_parameters(nullptr);
    tessary_ctx_set_step_callback(nullptr, nullptr, nullptr);
    tessary_free(nullptr);
    tessary_free_ctx(nullptr);
}

TEST(CInterface, BadDataCarriesCodeLevelMessageAndStep) {
    const Bytes jpeg = fixture("baseline_420_q75.jpg");
    Bytes cut_tsy = cxx_compress(jpeg);
    // The first half keeps the start of the file, so it is still recognised as TSY and the error
    // comes from its body, not from its type.
    cut_tsy.resize(cut_tsy.size() / 2);
    const Bytes lossless = test_support::read_file(test_support::fixtures_dir() + "/refused/lossless.jpg");
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    const struct {
        const char* what;
        bool compress;
        const Bytes& input;
        tessary_error_code code;
    } cases[] = {
        {"cut TSY body", false, cut_tsy, TESSARY_error_corrupt_tsy},
        {"lossless coding", true, lossless, TESSARY_error_unsupported_jpeg},
        {"not a JPEG", true, gif, TESSARY_error_unknown_file_type},
        {"a JPEG to decompress", false, jpeg, TESSARY_error_unknown_file_type},
    };
    // One context serves all rows, so each failure has to replace the level, message and step of
    // the one before.
    Ctx ctx = make_ctx();
    // One MiB, so that a lack of room is not what makes a row fail.
    Bytes dst(1 << 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t r = c.compress
                                  ? tessary_compress_ctx(ctx.get(), dst.data(), dst.size(), c.input.data(), c.input.size())
                                  : tessary_decompress_ctx(ctx.get(), dst.data(), dst.size(), c.input.data(), c.input.size());
        EXPECT_EQ(tessary_get_error_code(r), c.code) << tessary_get_error_name(r);
        EXPECT_EQ(tessary_ctx_last_level(ctx.get()), TESSARY_level_fatal);
        EXPECT_STRNE(tessary_ctx_last_message(ctx.get()), "");
        EXPECT_STRNE(tessary_ctx_last_step(ctx.get()), "");
        // Zero, unlike after a buffer that was too small: here there is no output whose size could
        // be told.
        EXPECT_EQ(tessary_ctx_last_output_size(ctx.get()), 0u);
        void* allocated = &dst;
        // The alloc variants must give the same code as the calls with a buffer, and leave no
        // pointer that the caller might free.
        EXPECT_EQ(tessary_get_error_code(c.compress ? tessary_compress_alloc(ctx.get(), &allocated, c.input.data(), c.input.size())
                                                    : tessary_decompress_alloc(ctx.get(), &allocated, c.input.data(), c.input.size())),
                  c.code);
        EXPECT_EQ(allocated, nullptr);
    }
    // This is the message of the last row, the JPEG given to decompress; a row added after it
    // changes what is expected here.
    EXPECT_STREQ(tessary_ctx_last_message(ctx.get()), "not a tsy file");
}

TEST(CInterface, WarningsFailUnlessToleratedAndThenSayWhetherTheFileIsExact) {
    const Bytes jpeg = fixture("warn_refine_no_limit.jpg");
    Ctx ctx = make_ctx();
    Bytes dst(tessary_compress_bound(jpeg.size()));
    // By default a warning makes the call fail, yet the level stays at warning and not fatal,
    // which tells the caller that the file could be accepted.
    std::size_t r = tessary_compress_ctx(ctx.get(), dst.data(), dst.size(), jpeg.data(), jpeg.size());
    EXPECT_EQ(tessary_get_error_code(r), TESSARY_error_not_reproducible);
    EXPECT_EQ(tessary_ctx_last_level(ctx.get()), TESSARY_level_warning);

    // The parameter stays in the context for the calls that follow, so the same input now succeeds
    // while the warning can still be read.
    ASSERT_EQ(tessary_ctx_set_parameter(ctx.get(), TESSARY_p_proceed_on_warnings, 1), 0u);
    r = tessary_compress_ctx(ctx.get(), dst.data(), dst.size(), jpeg.data(), jpeg.size());
    ASSERT_FALSE(tessary_is_error(r)) << tessary_get_error_name(r);
    EXPECT_EQ(tessary_ctx_last_level(ctx.get()), TESSARY_level_warning);
    EXPECT_STREQ(tessary_ctx_last_message(ctx.get()), "reconstruction of inefficient coding not supported");
    tessary::Options options;
    options.proceed_on_warnings = true;
    Bytes tsy;
    const tessary::Result expected = tessary::compress(jpeg.data(), jpeg.size(), tsy, options);
    // `dst` has the size of the bound, so only its first `r` bytes belong to the result.
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + static_cast<long>(r)), tsy);
    // Whether this file is exact is not fixed here; the C answer only has to agree with the C++
    // one.
    EXPECT_EQ(tessary_ctx_last_byte_exact(ctx.get()), expected.byte_exact ? 1 : 0);
}

TEST(CInterface, ParametersReachTheCxxOptionsAndResetToItsDefaults) {
    Ctx ctx = make_ctx();
    const tessary::Options defaults;
    // The values to set cover special ranges as well: negative numbers for threads and partitions,
    // 0 as a limit, the largest 32-bit value for the scans and 2 to the power of 40, which needs
    // more than 32 bits, for the input size.
    const struct {
        tessary_parameter id;
        long long set;
        long long initial;
    } rows[] = {
        {TESSARY_p_discard_meta, 1, defaults.discard_meta},
        {TESSARY_p_proceed_on_warnings, 1, defaults.proceed_on_warnings},
        {TESSARY_p_verify, 1, defaults.verify},
        {TESSARY_p_checksum, 1, defaults.checksum},
        {TESSARY_p_threads, -3, defaults.threads},
        {TESSARY_p_partitions, -1, defaults.partitions},
        {TESSARY_p_max_pixels, 12345, static_cast<long long>(defaults.limits.max_pixels)},
        {TESSARY_p_max_coefficient_bytes, 0, static_cast<long long>(defaults.limits.max_coefficient_bytes)},
        {TESSARY_p_max_scans, 4294967295LL, static_cast<long long>(defaults.limits.max_scans)},
        {TESSARY_p_max_input_bytes, 1LL << 40, static_cast<long long>(defaults.limits.max_input_bytes)},
    };
    for (const auto& row : rows) {
        // An unlikely start value, so that a getter that reports success without writing is
        // noticed.
        long long value = -99;
        EXPECT_EQ(tessary_ctx_get_parameter(ctx.get(), row.id, &value), 0u);
        EXPECT_EQ(value, row.initial) << row.id;
        // Set only after the default was read. As all rows share the context, a setter that
        // changed the parameter of a later row would show in that row's check.
        EXPECT_EQ(tessary_ctx_set_parameter(ctx.get(), row.id, row.set), 0u);
    }
    const unsigned char counts[4] = {1, 2, 3, 49};
    const unsigned char thresholds[4] = {0, 4, 9, 10};
    EXPECT_EQ(tessary_ctx_set_settings(ctx.get(), counts, thresholds), 0u);
    // A lambda without captures converts to the plain function pointer that the C interface takes.
    // Here it only has to make the observer non-null below.
    tessary_ctx_set_step_callback(ctx.get(), [](void*, const char*, int, int, int) {}, nullptr);

    // Looks at the C++ options made from the context, so no JPEG has to be compressed to see that
    // each value arrived.
    tessary::Options o = tessary::capi::call_options(*ctx);
    EXPECT_TRUE(o.discard_meta && o.proceed_on_warnings && o.verify && o.checksum);
    EXPECT_EQ(o.threads, -3);
    EXPECT_EQ(o.partitions, -1);
    EXPECT_EQ(o.limits.max_pixels, 12345u);
    EXPECT_EQ(o.limits.max_coefficient_bytes, 0u);
    EXPECT_EQ(o.limits.max_scans, 4294967295u);
    EXPECT_EQ(o.limits.max_input_bytes, std::uint64_t{1} << 40);
    EXPECT_TRUE(o.use_fixed_settings);
    // One element of each array is checked, at an index where its value differs from the other
    // three: 49 at 3 and 9 at 2.
    EXPECT_EQ(o.settings.segment_count[3], 49);
    EXPECT_EQ(o.settings.noise_threshold[2], 9);
    EXPECT_NE(o.observer, nullptr);

    // The reset takes back the fixed settings and the step callback as well, not only the numbered
    // parameters.
    tessary_ctx_reset_parameters(ctx.get());
    o = tessary::capi::call_options(*ctx);
    EXPECT_FALSE(o.discard_meta || o.proceed_on_warnings || o.verify || o.checksum || o.use_fixed_settings);
    EXPECT_EQ(o.threads, defaults.threads);
    EXPECT_EQ(o.partitions, defaults.partitions);
    EXPECT_EQ(o.limits.max_pixels, defaults.limits.max_pixels);
    EXPECT_EQ(o.observer, nullptr);
}

TEST(CInterface, ValuesOutOfRangeAreRefusedAndLeaveTheContextAsItWas) {
    Ctx ctx = make_ctx();
    // Several values lie one step outside what is accepted: 2 for a switch, 1 << 31 for a signed
    // 32-bit thread count, -2 where -1 partitions is allowed, and 1 << 32 where 4294967295 scans
    // is allowed. The last two rows use numbers that are no parameter.
    const struct {
        tessary_parameter id;
        long long value;
    } refused[] = {
        {TESSARY_p_verify, 2},
        {TESSARY_p_discard_meta, -1},
        {TESSARY_p_threads, 1LL << 31},
        {TESSARY_p_partitions, -2},
        {TESSARY_p_partitions, 4097},
        {TESSARY_p_max_pixels, -1},
        {TESSARY_p_max_scans, 1LL << 32},
        {static_cast<tessary_parameter>(0), 0},
        {static_cast<tessary_parameter>(77), 1},
    };
    // Taken before the refused calls and compared field by field afterwards, so a setter that
    // stores first and checks later would be caught.
    const tessary::Options before = tessary::capi::call_options(*ctx);
    for (const auto& row : refused) {
        EXPECT_EQ(tessary_get_error_code(tessary_ctx_set_parameter(ctx.get(), row.id, row.value)),
                  TESSARY_error_invalid_argument)
            << row.id << " = " << row.value;
    }
    long long value = 0;
    EXPECT_TRUE(tessary_is_error(tessary_ctx_get_parameter(ctx.get(), static_cast<tessary_parameter>(77), &value)));
    EXPECT_TRUE(tessary_is_error(tessary_ctx_get_parameter(ctx.get(), TESSARY_p_verify, nullptr)));
    const unsigned char counts[4] = {10, 10, 10, 10};
    // Counts without thresholds are refused, and the fixed settings must then stay switched off.
    EXPECT_TRUE(tessary_is_error(tessary_ctx_set_settings(ctx.get(), counts, nullptr)));
    const tessary::Options after = tessary::capi::call_options(*ctx);
    EXPECT_EQ(after.verify, before.verify);
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.partitions, before.partitions);
    EXPECT_EQ(after.limits.max_pixels, before.limits.max_pixels);
    EXPECT_EQ(after.limits.max_scans, before.limits.max_scans);
    EXPECT_FALSE(after.use_fixed_settings);

    // Settings out of range are found when a JPEG is compressed.
    const unsigned char too_many[4] = {50, 10, 10, 10};
    // The setter takes the 50 without complaint, hence the 0 expected here; the compressing call
    // below reports it. `counts` merely serves as a valid second array.
    ASSERT_EQ(tessary_ctx_set_settings(ctx.get(), too_many, counts), 0u);
    const Bytes jpeg = fixture("baseline_420_q75.jpg");
    Bytes dst(tessary_compress_bound(jpeg.size()));
    EXPECT_EQ(tessary_get_error_code(tessary_compress_ctx(ctx.get(), dst.data(), dst.size(), jpeg.data(), jpeg.size())),
              TESSARY_error_invalid_argument);
}

TEST(CInterface, ParametersChangeWhatACallDoes) {
    const Bytes jpeg = fixture("meta_all.jpg");
    Ctx ctx = make_ctx();
    std::vector<std::string> steps;
    // The callback is a plain function and cannot capture, so it reaches the vector through the
    // opaque pointer. `steps` must therefore be alive during each call on this context.
    tessary_ctx_set_step_callback(
        ctx.get(),
        [](void* opaque, const char* step, int finished, int succeeded, int milliseconds) {
            // Notices with `finished` at 0 are left out, so each step adds one entry when it ends,
            // with "failed: " in front if it did not succeed.
            if (finished) {
                static_cast<std::vector<std::string>*>(opaque)->emplace_back(std::string(succeeded ? "" : "failed: ") + step);
                EXPECT_GE(milliseconds, 0);
            }
        },
        &steps);
    ASSERT_EQ(tessary_ctx_set_parameter(ctx.get(), TESSARY_p_verify, 1), 0u);
    ASSERT_EQ(tessary_ctx_set_parameter(ctx.get(), TESSARY_p_discard_meta, 1), 0u);
    Bytes dst(tessary_compress_bound(jpeg.size()));
    const std::size_t n = tessary_compress_ctx(ctx.get(), dst.data(), dst.size(), jpeg.data(), jpeg.size());
    ASSERT_FALSE(tessary_is_error(n)) << tessary_ctx_last_message(ctx.get());
    ASSERT_FALSE(steps.empty());
    // The verification is the last step and appears because of the parameter set above.
    EXPECT_EQ(steps.back(), "Verifying output stream");
    tessary::Options discard;
    discard.discard_meta = true;
    // The reference is made without verification: it adds a step but must not change the bytes.
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + static_cast<long>(n)), cxx_compress(jpeg, discard));

    steps.clear();
    // The earlier parameters are still set; a limit of one pixel is now enough to refuse the
    // fixture.
    ASSERT_EQ(tessary_ctx_set_parameter(ctx.get(), TESSARY_p_max_pixels, 1), 0u);
    EXPECT_EQ(tessary_get_error_code(tessary_compress_ctx(ctx.get(), dst.data(), dst.size(), jpeg.data(), jpeg.size())),
              TESSARY_error_limit_exceeded);
    ASSERT_FALSE(steps.empty());
    // No step follows the one that failed, and the context names that same step.
    EXPECT_EQ(steps.back(), std::string("failed: ") + tessary_ctx_last_step(ctx.get()));
}

TEST(CInterface, ErrorNamesAndCodesAgreeWithTheCxxInterface) {
    // Walks the numbers from 0 up to internal_error, so the codes must have no gaps and a code
    // added after internal_error is not covered by this loop.
    for (int code = 0; code <= static_cast<int>(tessary::ErrorCode::internal_error); ++code) {
        const std::size_t result = tessary::capi::error_result(code);
        EXPECT_STREQ(tessary_get_error_string(static_cast<tessary_error_code>(code)),
                     tessary::error_code_name(static_cast<tessary::ErrorCode>(code)));
        // Code 0 is success, which has a name but no error result to test.
        if (code == 0) continue;
        EXPECT_TRUE(tessary_is_error(result));
        EXPECT_EQ(tessary_get_error_code(result), code);
        EXPECT_STREQ(tessary_get_error_name(result), tessary::error_code_name(static_cast<tessary::ErrorCode>(code)));
    }
    EXPECT_STREQ(tessary_get_error_string(TESSARY_error_dst_size_too_small), "dst_size_too_small");
    // A number that belongs to no code still gets a string, not null.
    EXPECT_STREQ(tessary_get_error_string(static_cast<tessary_error_code>(500)), "unknown");
    // Sizes are no errors, however large; every code up to the largest is one.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, SIZE_MAX / 2, SIZE_MAX - TESSARY_error_max_code}) {
        // Sizes and errors share one return type, with the errors at the top of its range.
        // SIZE_MAX - TESSARY_error_max_code must still count as a size.
        EXPECT_FALSE(tessary_is_error(size)) << size;
        EXPECT_EQ(tessary_get_error_code(size), TESSARY_error_no_error);
        EXPECT_STREQ(tessary_get_error_name(size), "ok");
    }
    EXPECT_TRUE(tessary_is_error(tessary::capi::error_result(TESSARY_error_max_code)));
}

TEST(CInterface, VersionBoundAndStoredSize) {
    // Major times 100 plus minor, so a version 4.7 would give 407.
    EXPECT_EQ(tessary_version_number(), unsigned{TESSARY_VERSION_MAJOR * 100 + TESSARY_VERSION_MINOR});
    EXPECT_STREQ(tessary_version_string(), TESSARY_VERSION_STRING);
    // The bound has a fixed part of 1024 bytes, given even for an empty input; 1000 bytes add 1500
    // to it, which makes the 2524 below.
    EXPECT_EQ(tessary_compress_bound(0), 1024u);
    EXPECT_EQ(tessary_compress_bound(1000), TESSARY_COMPRESS_BOUND(1000));
    static_assert(TESSARY_COMPRESS_BOUND(1000) == 2524, "usable in constant expressions");

    const Bytes jpeg = fixture("baseline_420_q75.jpg");
    const Bytes tsy = cxx_compress(jpeg);
    EXPECT_LE(tsy.size(), tessary_compress_bound(jpeg.size()));
    // A file made without a checksum block does not tell its JPEG size, which is unknown but no
    // error. The error value is for data that is not a TSY file, or for one cut to three bytes.
    EXPECT_EQ(tessary_get_jpeg_size(tsy.data(), tsy.size()), TESSARY_JPEG_SIZE_UNKNOWN);
    EXPECT_EQ(tessary_get_jpeg_size(jpeg.data(), jpeg.size()), TESSARY_JPEG_SIZE_ERROR);
    EXPECT_EQ(tessary_get_jpeg_size(tsy.data(), 3), TESSARY_JPEG_SIZE_ERROR);

    // With a checksum block the size is what the C++ interface reads from it.
    tessary::Options checksum;
    checksum.checksum = true;
    const Bytes summed = cxx_compress(jpeg, checksum);
    tessary::ImageInfo info;
    ASSERT_TRUE(tessary::inspect(summed.data(), summed.size(), info).ok());
    // The C++ interface says 0 for a size that is not stored, where the C one has a value of its
    // own, so the two are mapped before the comparison.
    EXPECT_EQ(tessary_get_jpeg_size(summed.data(), summed.size()),
              info.jpeg_size != 0 ? info.jpeg_size : TESSARY_JPEG_SIZE_UNKNOWN);
    EXPECT_EQ(tessary_get_jpeg_size(summed.data(), summed.size()), jpeg.size());

    // The C parameter makes the same file, and its size is enough to decompress it.
    Ctx ctx = make_ctx();
    ASSERT_EQ(tessary_ctx_set_parameter(ctx.get(), TESSARY_p_checksum, 1), 0u);
    Bytes tsy_c(tessary_compress_bound(jpeg.size()));
    // The call finishes before resize runs, so it still sees the full capacity. An error result
    // would be a huge number here, and resize would throw.
    tsy_c.resize(tessary_compress_ctx(ctx.get(), tsy_c.data(), tsy_c.size(), jpeg.data(), jpeg.size()));
    EXPECT_EQ(tsy_c, summed);
    // Usable as a buffer size only because the file has a checksum block; the values for unknown
    // and error have to be ruled out first where that is not certain.
    Bytes restored(static_cast<std::size_t>(tessary_get_jpeg_size(tsy_c.data(), tsy_c.size())));
    EXPECT_EQ(tessary_decompress(restored.data(), restored.size(), tsy_c.data(), tsy_c.size()), jpeg.size());
    EXPECT_EQ(restored, jpeg);
}

}  // namespace
