// The segments modelled on several threads code the bytes of one thread,
// however the logs are cut and held back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/segment_threads_testing.h"
#include "test_segments_image.h"

namespace segments_test {
namespace {

using namespace tessary;

// Components of rows x columns blocks; enough blocks in all for threads.
struct Layout {
    const char* name;
    int components;
    int rows[4], columns[4];
};

void fill_image(CodecContext& ctx, const Layout& layout) {
    start_image(ctx, layout.components);
    for (int c = 0; c < layout.components; ++c) {
        add_component(ctx, c, layout.rows[c], layout.columns[c], c == 1 ? mixed_quant(false) : flat_quant(2 + c),
                      10 + 9 * c, 6 - c);
        fill_random(ctx, c, 40 + static_cast<std::uint32_t>(c), 45 - 10 * c);
        count_nonzeros(ctx, c);
    }
}

// What encode(coder) codes; nothing when it fails.
template <class Encode>
ByteVector coded(Encode&& encode) {
    Writer writer;
    {
        ArithmeticEncoder coder(writer);
        if (!encode(coder)) return {};
        coder.finish();
    }
    return writer.view();
}

ByteVector encode_on_threads(CodecContext& ctx, int threads, const SegmentThreading& threading) {
    return coded([&](ArithmeticEncoder& coder) {
        return encode_segments_with(segment_parts(ctx), coder, threads, threading);
    });
}

// As a compression codes its segments, on ctx.threads threads.
ByteVector encode_as_compression(CodecContext& ctx, SegmentThreadsProbe& probe) {
    return coded([&](ArithmeticEncoder& coder) {
        return encode_segments(segment_parts(ctx), coder, ctx.threads, probe);
    });
}

constexpr Layout LAYOUTS[] = {
    {"gray", 1, {64, 0, 0, 0}, {72, 0, 0, 0}},
    {"sampled_420", 3, {64, 32, 32, 0}, {64, 32, 32, 0}},
    {"largest_last", 3, {16, 16, 64, 0}, {16, 16, 80, 0}},
    {"four", 4, {40, 40, 40, 40}, {30, 30, 30, 30}},
};

// held_words 0: every log ahead of the coded segment waits at each chunk.
constexpr struct {
    int threads;
    SegmentThreading threading;
} SETUPS[] = {
    {2, {std::size_t(1) << 24, std::size_t(1) << 16}},
    {4, {0, 3}},
    {3, {64, 16}},
    {16, {1, 1000}},
};

TEST(SegmentThreads, SameBytesAsOneThread) {
    for (const Layout& layout : LAYOUTS) {
        CodecContext ctx;
        fill_image(ctx, layout);
        const ByteVector one = encode_components(ctx, 0, layout.components - 1);
        ASSERT_FALSE(one.empty()) << layout.name << ": " << ctx.report.message;
        for (const auto& setup : SETUPS) {
            EXPECT_EQ(encode_on_threads(ctx, setup.threads, setup.threading), one)
                << layout.name << " on " << setup.threads << " threads, logs held " << setup.threading.held_words
                << ", chunks of " << setup.threading.chunk_words;
        }
    }
}

// A build, or a change, that never hands a segment to another thread would
// pass the test above: here the other threads must have worked out every
// segment but the coding thread's own, and with the same bytes.
TEST(SegmentThreads, CompressionUsesTheOtherThreads) {
    constexpr Layout SMALL = {"below_the_threads_minimum", 3, {16, 8, 8, 0}, {16, 8, 8, 0}};
    const struct {
        const Layout& layout;
        int threads;
        bool used;
    } cases[] = {
        {LAYOUTS[1], 4, true},
        {LAYOUTS[3], 2, true},
        {LAYOUTS[1], 1, false},
        {SMALL, 4, false},
    };
    for (const auto& test : cases) {
        CodecContext ctx;
        fill_image(ctx, test.layout);
        const ByteVector one = encode_components(ctx, 0, test.layout.components - 1);
        ASSERT_FALSE(one.empty()) << test.layout.name << ": " << ctx.report.message;
        ctx.threads = test.threads;
        SegmentThreadsProbe probe;
        probe.others_take_all = true;
        EXPECT_EQ(encode_as_compression(ctx, probe), one) << test.layout.name << " on " << test.threads;
        const std::size_t others = test.used ? test.layout.components * SEGMENTS_PER_COMPONENT - 1 : 0;
        EXPECT_EQ(probe.coded_from_logs, others) << test.layout.name << " on " << test.threads;
    }
}

// An encoder fails only on settings without a table row; then nothing runs
// on another thread and the failure is the one of a single thread.
TEST(SegmentThreads, SettingsWithoutARowFailAsOnOneThread) {
    CodecContext ctx;
    fill_image(ctx, LAYOUTS[1]);
    ctx.settings.segment_count[2] = 0;
    EXPECT_TRUE(encode_components(ctx, 0, 2).empty());
    const std::string expected = ctx.report.message;
    ctx.report.clear();
    ctx.report.message[0] = '\0';
    EXPECT_TRUE(encode_on_threads(ctx, 4, {0, 3}).empty());
    EXPECT_EQ(ctx.report.level, Level::fatal);
    EXPECT_EQ(std::string(ctx.report.message), expected);
}

}  // namespace
}  // namespace segments_test
