// What a frame may cost: the caller's limits, and the data-size bound that
// refuses headers declaring far more blocks than the file's data can hold,
// before anything is allocated for them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"
#include "huffman.h"
#include "jpeg/frame_bounds.h"
#include "jpeg/frame_bounds_testing.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/jpeg_reader.h"
#include "jpeg/marker_segments.h"
#include "markers.h"
#include "streams/reader.h"
#include "streams/writer.h"

using namespace tessary;
using huffman_test::FlatTable;
using markers::Bytes;

namespace {

const Bytes SOI = {0xFF, 0xD8};
const Bytes EOI = {0xFF, 0xD9};

// The cheapest codes there are: one bit for DC size 0, one for the end of block.
const FlatTable DC_ONE_BIT{0, 0, 1, {0x00}};
const FlatTable AC_ONE_BIT{1, 0, 1, {0x00}};
// A run of 64 to 127 blocks in one bit and six extra bits.
const FlatTable AC_RUN_64{1, 0, 1, {0x60}};
// End-of-band runs of every length.
const FlatTable AC_RUNS{
    1, 0, 4, {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0}};

Bytes zeros(std::size_t n) { return Bytes(n, 0); }

Bytes tables() {
    return markers::concat({markers::quant_segment(0, 1), DC_ONE_BIT.segment(), AC_ONE_BIT.segment()});
}

Bytes frame(std::uint8_t type, int width, int height,
            const std::vector<markers::FrameComponent>& components) {
    return markers::concat({tables(), markers::frame_header(type, width, height, components)});
}

Bytes gray(std::uint8_t type, int width, int height) { return frame(type, width, height, {{1, 0x11, 0}}); }

Bytes scan(int ss = 0, int se = 63, int ah_al = 0) {
    return markers::scan_header({{1, 0x00}}, ss, se, ah_al);
}

Bytes file(std::initializer_list<Bytes> parts) {
    Bytes out = SOI;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    out.insert(out.end(), EOI.begin(), EOI.end());
    return out;
}

class FrameBounds : public ::testing::Test {
protected:
    // The read step on `jpeg`, as compression runs it.
    bool read(const Bytes& jpeg) {
        ctx.input_reader = std::make_unique<Reader>(jpeg);
        ctx.input_reader->skip(2);
        return read_jpeg(ctx);
    }

    void expect_refused(const std::string& message) {
        EXPECT_EQ(ctx.report.level, Level::fatal);
        EXPECT_EQ(ctx.report.code, ErrorCode::limit_exceeded);
        EXPECT_EQ(std::string(ctx.report.message), message);
        EXPECT_TRUE(ctx.image.coefficients[0].planes[0].empty()) << "refused only after allocating";
    }

    CodecContext ctx;
};

// Tiny files whose headers declare huge frames: refused at once, also when
// warnings are tolerated (-p), which used to let their missing data through.
TEST_F(FrameBounds, HostileHeadersAreRefusedBeforeAllocating) {
    struct Case {
        const char* name;
        Bytes jpeg;
        std::string message;
    };
    Bytes sixty_scans = markers::concat({gray(0xC2, 16384, 16384), AC_RUNS.segment(), scan(0, 0), {0}});
    for (int i = 0; i < 60; ++i) sixty_scans = markers::concat({sixty_scans, scan(1, 63), {0}});
    // DC data for every block of a 2048x2048 frame, then 100 AC scans of
    // end-of-band runs over it: valid in size, but each visits every block.
    Bytes many_visits = markers::concat({gray(0xC2, 2048, 2048), AC_RUNS.segment(), scan(0, 0), zeros(8192)});
    for (int i = 0; i < 100; ++i) many_visits = markers::concat({many_visits, scan(1, 63), zeros(4)});
    const Case cases[] = {
        {"65535x65535, one component", file({gray(0xC0, 65535, 65535), scan(), zeros(4)}),
         "65535x65535 image needs at least 16777216 bytes of scan data, the file has 4"},
        {"65535x65535, two components",
         file({frame(0xC0, 65535, 65535, {{1, 0x11, 0}, {2, 0x11, 0}}),
               markers::scan_header({{1, 0x00}, {2, 0x00}}), zeros(4)}),
         "65535x65535 image needs at least 33554432 bytes of scan data, the file has 4"},
        {"60 scans over 16384x16384", file({sixty_scans}),
         "16384x16384 image needs at least 538696 bytes of scan data, the file has 61"},
        {"a component no scan codes",
         file({frame(0xC0, 64, 64, {{1, 0x11, 0}, {2, 0x11, 0}}), scan(), zeros(16)}),
         "64x64 image needs at least 24 bytes of scan data, the file has 16"},
        // The scan walk refuses such a scan, but only after the frame is allocated.
        {"a component named only beside an unknown one",
         file({frame(0xC0, 65535, 65535, {{1, 0x11, 0}, {2, 0x11, 0}}),
               markers::scan_header({{2, 0x00}, {9, 0x00}}), zeros(4)}),
         "65535x65535 image needs at least 16777216 bytes of scan data, the file has 4"},
        {"AC scans visiting every block 100 times", file({many_visits}),
         "101 scans visit 6619136 blocks, too many for 8592 bytes of scan data"},
        // Arithmetic-coded data has no least size; its visits are bounded alone.
        {"arithmetic-coded 65535x65535", file({gray(0xC9, 65535, 65535), scan(), zeros(4)}),
         "1 scans visit 67108864 blocks, too many for 4 bytes of scan data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx = CodecContext{};
        ctx.report.threshold = Level::fatal;
        EXPECT_FALSE(read(c.jpeg));
        expect_refused(c.message);
    }
}

// Files that hold exactly the fewest bits their scans can be coded in are
// valid and pass; one byte less is refused.
TEST_F(FrameBounds, TheLeastDataAValidCodingTakesIsEnough) {
    struct Case {
        const char* name;
        Bytes body;  // from the first segment to the last data byte
    };
    // 64x64 gray: 64 blocks. 128x8 with 2x2 sampling: 32 blocks in the luma
    // grid (16 of them image blocks) and 8 chroma blocks.
    const Bytes two_components = frame(0xC2, 128, 8, {{1, 0x22, 0}, {2, 0x11, 0}});
    const Case cases[] = {
        {"sequential: two bits per block", markers::concat({gray(0xC0, 64, 64), scan(), zeros(16)})},
        {"DC first and refinement: one bit per block each",
         markers::concat({gray(0xC2, 64, 64), scan(0, 0, 0x01), zeros(8), scan(0, 0, 0x10), zeros(8)})},
        {"interleaved scans code the padding blocks, single ones only image blocks",
         markers::concat({two_components, markers::scan_header({{1, 0x00}, {2, 0x00}}, 0, 0, 0x01), zeros(5),
                          markers::scan_header({{1, 0x00}}, 0, 0, 0x10), zeros(2)})},
        // The run's code and six zero bits: 64 blocks; then a pad bit.
        {"an end-of-band run over the whole frame",
         markers::concat(
             {gray(0xC2, 64, 64), AC_RUN_64.segment(), scan(0, 0), zeros(8), scan(1, 63), {0x01}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx = CodecContext{};
        ASSERT_TRUE(read(file({c.body}))) << ctx.report.message;
        EXPECT_TRUE(decode_jpeg_scans(ctx)) << ctx.report.message;
        EXPECT_EQ(ctx.report.level, Level::none) << ctx.report.message;

        Bytes short_body = c.body;
        short_body.pop_back();
        ctx = CodecContext{};
        EXPECT_FALSE(read(file({short_body})));
        EXPECT_EQ(ctx.report.code, ErrorCode::limit_exceeded) << ctx.report.message;
    }
}

TEST_F(FrameBounds, LimitsOfTheCaller) {
    struct Case {
        const char* name;
        Limits limits;
        bool ok;
        std::string message;
    };
    auto limits = [](std::uint64_t pixels, std::uint64_t coefficient_bytes, std::uint32_t scans) {
        Limits l;
        l.max_pixels = pixels;
        l.max_coefficient_bytes = coefficient_bytes;
        l.max_scans = scans;
        return l;
    };
    // 100x100 4:2:0: MCU grid 7x7, so 14x14 + 7x7 + 7x7 blocks of 128 bytes.
    const std::uint64_t coefficient_bytes = (196 + 49 + 49) * 128;
    const Case cases[] = {
        {"none", Limits::unlimited(), true, ""},
        {"pixels at the limit", limits(10000, 0, 0), true, ""},
        {"pixels above", limits(9999, 0, 0), false, "image of 100x100 exceeds the limit of 9999 pixels"},
        {"scans at the limit", limits(0, 0, 3), true, ""},
        {"scans above", limits(0, 0, 2), false, "3 scans exceed the limit of 2 scans"},
        {"coefficients at the limit, padding blocks included", limits(0, coefficient_bytes, 0), true, ""},
        {"coefficients above", limits(0, coefficient_bytes - 1, 0), false,
         "coefficients of 37632 bytes exceed the limit of 37631 bytes"},
        {"the first limit passed is named", limits(1, 1, 1), false,
         "image of 100x100 exceeds the limit of 1 pixels"},
    };
    const Bytes sos = markers::scan_header({{1, 0x00}, {2, 0x00}, {3, 0x00}}, 0, 0);
    const Bytes header =
        markers::concat({frame(0xC2, 100, 100, {{1, 0x22, 0}, {2, 0x11, 0}, {3, 0x11, 0}}), sos, sos, sos});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx = CodecContext{};
        ctx.limits = c.limits;
        ctx.image.header_data = header;
        EXPECT_EQ(setup_frame(ctx), c.ok);
        if (c.ok) {
            EXPECT_EQ(ctx.report.level, Level::none) << ctx.report.message;
        } else {
            expect_refused(c.message);
        }
    }
}

// The defaults leave every frame the format can declare to the data-size
// bound: the largest, with four full-resolution components, is refused for
// its missing data, not by a limit.
TEST_F(FrameBounds, DefaultLimitsPassTheLargestFrame) {
    const Limits defaults = Limits::defaults();
    EXPECT_GE(defaults.max_pixels, 65535u * 65535u);
    EXPECT_GE(defaults.max_scans, 100u);
    ctx.limits = defaults;
    const std::vector<markers::FrameComponent> cmyk = {
        {1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {4, 0x11, 0}};
    EXPECT_FALSE(read(file({frame(0xC0, 65535, 65535, cmyk),
                            markers::scan_header({{1, 0x00}, {2, 0x00}, {3, 0x00}, {4, 0x00}}), zeros(4)})));
    expect_refused("65535x65535 image needs at least 67108864 bytes of scan data, the file has 4");
}

// Decompression sets a frame up from its restored header with no scan data
// yet: the TSY file on the input bounds it instead, since a TSY file spends a
// little on every block.
TEST_F(FrameBounds, TsyFileSizeBoundsTheRestoredFrame) {
    ctx.image.header_data = markers::concat({gray(0xC0, 2048, 2048), scan()});
    ctx.input_reader = std::make_unique<Reader>(Bytes{});
    EXPECT_FALSE(setup_frame(ctx));
    expect_refused("2048x2048 image cannot be coded in 0 bytes of compressed data");

    const Bytes header = ctx.image.header_data;
    ctx = CodecContext{};
    ctx.image.header_data = header;
    ctx.input_reader = std::make_unique<Reader>(zeros(1000));
    EXPECT_TRUE(setup_frame(ctx)) << ctx.report.message;
}

TEST(ScanDemand, CountsScansVisitsAndTheLeastBits) {
    CodecContext ctx;
    ctx.image.header_data = markers::concat({frame(0xC2, 24, 24, {{1, 0x22, 0}, {2, 0x11, 0}}),
                                             markers::scan_header({{1, 0x00}, {2, 0x00}}, 0, 0, 0x01),
                                             markers::scan_header({{1, 0x00}}, 1, 63, 0x10),
                                             markers::scan_header({{9, 0x00}}, 1, 63),  // unknown component
                                             markers::scan_header({{2, 0x00}}, 0, 0, 0x10)});
    ASSERT_TRUE(setup_frame(ctx)) << ctx.report.message;
    const ScanDemand demand = scan_demand(ctx.image);
    EXPECT_EQ(demand.scans, 4u);
    EXPECT_EQ(demand.visits, 20u + 9u + 4u);
    EXPECT_EQ(demand.min_bits, 20u + 1u + 4u);  // a refinement run of up to 32767 blocks takes a bit at least
}

}  // namespace
