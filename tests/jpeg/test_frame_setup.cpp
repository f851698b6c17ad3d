// Frame setup: completeness checks, block grids, storage and automatic settings.
#include <gtest/gtest.h>

#include <string>

#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"
#include "jpeg/marker_segments.h"
#include "markers.h"

using namespace tessary;
using markers::Bytes;
using markers::FrameComponent;

namespace {

// Feeds hand-built header bytes to setup_frame and inspects the ctx it fills. gtest makes a new
// fixture object for each test and runs SetUp first, so a test starts from the reset state; a test
// that loops over cases has to call markers::reset_state itself between them.
class FrameSetup : public ::testing::Test {
protected:
    void SetUp() override { markers::reset_state(ctx); }

    // Puts quantization table 0 ahead of the frame header and ends with a scan header for the
    // first component. The component list must not be empty, because components[0] is read
    // unchecked. `extra` lands between the quantization table and the frame header.
    bool setup(const std::vector<FrameComponent>& components, int width, int height,
               const Bytes& extra = {}) {
        image.header_data = markers::concat({markers::quant_segment(0, 16), extra,
                                             markers::frame_header(0xC0, width, height, components),
                                             markers::scan_header({{components[0].id, 0}})});
        return setup_frame(ctx);
    }

    // Has to stay ahead of image and settings: members are initialised in declaration order, and
    // both references bind to parts of ctx.
    CodecContext ctx;
    ImageState& image = ctx.image;
    CodecSettings& settings = ctx.settings;
};

TEST_F(FrameSetup, Geometry420Of100x75) {
    ASSERT_TRUE(setup({{1, 0x22, 0}, {2, 0x11, 0}, {3, 0x11, 0}}, 100, 75)) << ctx.report.message;
    EXPECT_EQ(image.max_h_sampling, 2);
    EXPECT_EQ(image.max_v_sampling, 2);
    // Factors of 2x2 make an MCU 16x16 pixels, so 100x75 needs ceil(100 / 16) = 7 columns and
    // ceil(75 / 16) = 5 rows.
    EXPECT_EQ(image.mcu_columns, 7);
    EXPECT_EQ(image.mcu_rows, 5);
    EXPECT_EQ(image.mcu_count, 35);
    const ComponentInfo& luma = image.components[0];
    EXPECT_EQ(luma.blocks_per_mcu, 4);
    // The block grid covers whole MCUs: 7 * 2 = 14 by 5 * 2 = 10. The image_ counts round up to
    // whole 8-pixel blocks instead: ceil(100 / 8) = 13, which makes the 14th column padding.
    EXPECT_EQ(luma.block_columns, 14);
    EXPECT_EQ(luma.block_rows, 10);
    EXPECT_EQ(luma.block_count, 140);
    EXPECT_EQ(luma.image_block_columns, 13);
    EXPECT_EQ(luma.image_block_rows, 10);
    EXPECT_EQ(luma.image_block_count, 130);
    for (int c = 1; c < 3; ++c) {
        const ComponentInfo& chroma = image.components[c];
        EXPECT_EQ(chroma.blocks_per_mcu, 1);
        // At half resolution chroma is 50 by 37.5 pixels, so 7 by 5 blocks hold image and both
        // grids agree.
        EXPECT_EQ(chroma.block_columns, 7);
        EXPECT_EQ(chroma.block_rows, 5);
        EXPECT_EQ(chroma.block_count, 35);
        EXPECT_EQ(chroma.image_block_count, 35);
        EXPECT_EQ(chroma.settings_index, c);
    }
    for (int c = 0; c < 3; ++c) {
        // Storage follows the grid with its padding, 140 blocks for luma and not 130, because
        // interleaved scans also code the padding blocks.
        const std::size_t blocks = static_cast<std::size_t>(image.components[c].block_count);
        for (const auto& plane : image.coefficients[c].planes) ASSERT_EQ(plane.size(), blocks);
        EXPECT_EQ(image.nonzero_inner[c].size(), blocks);
        EXPECT_EQ(image.nonzero_row[c].size(), blocks);
        EXPECT_EQ(image.nonzero_column[c].size(), blocks);
        EXPECT_EQ(image.inner_max_x[c].size(), blocks);
        EXPECT_EQ(image.inner_max_y[c].size(), blocks);
    }
    // The frame has three components, so the fourth slot keeps its reset state: no storage and a
    // block count of -1.
    EXPECT_TRUE(image.coefficients[3].planes[0].empty());
    EXPECT_EQ(image.components[3].block_count, -1);
}

TEST_F(FrameSetup, ScanLevelSegmentsAreLeftToTheScanWalk) {
    // The scan header lists one component, so a 7 that survives shows that setup_frame did not
    // apply it. The restart segment asks for an interval of 9 and must likewise leave the interval
    // at 0.
    image.scan_component_count = 7;
    ASSERT_TRUE(setup({{1, 0x11, 0}}, 8, 8, markers::segment(0xDD, {0, 9})));
    EXPECT_EQ(image.restart_interval, 0);
    EXPECT_EQ(image.scan_component_count, 7);
}

TEST_F(FrameSetup, SamplingFactorsUpTo15) {
    // The high nibble is the horizontal factor, the low one the vertical. With maxima of 15 an MCU
    // spans 120x120 pixels, so 16x300 gives 1 column and ceil(300 / 120) = 3 rows.
    ASSERT_TRUE(setup({{1, 0xFF, 0}, {2, 0x1F, 0}, {3, 0xF1, 0}}, 16, 300)) << ctx.report.message;
    EXPECT_EQ(image.mcu_columns, 1);
    EXPECT_EQ(image.mcu_rows, 3);
    EXPECT_EQ(image.components[0].block_columns, 15);
    EXPECT_EQ(image.components[0].block_rows, 45);
    // At full resolution the image fills ceil(16 / 8) = 2 of the 15 columns and ceil(300 / 8) = 38
    // of the 45 rows.
    EXPECT_EQ(image.components[0].image_block_columns, 2);
    EXPECT_EQ(image.components[0].image_block_rows, 38);
    EXPECT_EQ(image.components[1].block_columns, 1);
    EXPECT_EQ(image.components[1].image_block_columns, 1);  // ceil(16 / 120)
    EXPECT_EQ(image.components[2].block_rows, 3);
    EXPECT_EQ(image.components[2].image_block_rows, 3);     // ceil(300 / 120)
}

TEST_F(FrameSetup, IncompleteHeaders) {
    struct Case {
        const char* name;
        Bytes header;
        std::string message;
    };
    const Bytes frame = markers::frame_header(0xC0, 8, 8, {{1, 0x11, 0}});
    Bytes dc_zero(65, 3);
    dc_zero[1] = 0;
    // Two similar messages are told apart: "contains incomplete information" when there is no
    // frame header or it lists no components, "information is incomplete" when a component lacks
    // its table or has a factor of 0.
    const Case cases[] = {
        {"no frame header", markers::quant_segment(0, 1), "header contains incomplete information"},
        {"no quantization table", frame, "header information is incomplete"},
        {"other quantization table", markers::concat({markers::quant_segment(1, 1), frame}),
         "header information is incomplete"},
        {"quantizer 0 at DC", markers::concat({markers::segment(0xDB, dc_zero), frame}),
         "header information is incomplete"},
        {"horizontal factor 0",
         markers::concat({markers::quant_segment(0, 1), markers::frame_header(0xC0, 8, 8, {{1, 0x01, 0}})}),
         "header information is incomplete"},
        {"vertical factor 0 in the second component",
         markers::concat({markers::quant_segment(0, 1),
                          markers::frame_header(0xC0, 8, 8, {{1, 0x11, 0}, {2, 0x10, 0}})}),
         "header information is incomplete"},
        {"frame without components",
         markers::concat({markers::quant_segment(0, 1), markers::frame_header(0xC0, 8, 8, {})}),
         "header contains incomplete information"},
        {"refused coding", markers::concat({markers::quant_segment(0, 1), markers::segment(0xCB, {})}),
         "sof11 marker found, image is coded arithm. lossless"},
        {"segment past the end of the header", markers::concat({frame, {0xFF, 0xDB, 0x00, 0x43, 0x00}}),
         "size mismatch in marker segment FF DB"},
        {"two stray bytes at the end", markers::concat({markers::quant_segment(0, 1), frame, {0xFF, 0xD9}}),
         "incomplete marker segment at the end of the header"},
        {"empty header", {}, "header contains incomplete information"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        markers::reset_state(ctx);
        // Set directly and not through setup(), which would add the quantization table and scan
        // header that some cases must lack.
        image.header_data = c.header;
        EXPECT_FALSE(setup_frame(ctx));
        EXPECT_EQ(ctx.report.level, Level::fatal);
        EXPECT_EQ(std::string(ctx.report.message), c.message);
    }
}

TEST_F(FrameSetup, LastFrameHeaderAndUnknownMarkerWarning) {
    // Two frame headers disagree on mode and size, with an unknown segment between them. The
    // unknown segment costs a warning but does not stop the walk, and the later frame header wins.
    image.header_data = markers::concat({markers::quant_segment(0, 1), markers::frame_header(0xC2, 8, 8, {{1, 0x11, 0}}),
                                         markers::segment(0xDC, {0, 8}),
                                         markers::frame_header(0xC1, 32, 16, {{1, 0x11, 0}})});
    ASSERT_TRUE(setup_frame(ctx));
    EXPECT_EQ(ctx.report.level, Level::warning);
    EXPECT_STREQ(ctx.report.message, "unknown marker found: FF DC");
    EXPECT_EQ(image.coding_mode, 1);
    // 32x16 pixels are 4 * 2 = 8 blocks; the first frame header would have given 1.
    EXPECT_EQ(image.components[0].block_count, 8);
}

struct SettingsCase {
    // Entries of `expected` beyond `components` are zero-filled and not compared.
    int width_blocks, height_blocks, components;
    std::uint8_t expected[4];
};

TEST_F(FrameSetup, AutomaticNoiseThresholds) {
    // Every component 1x1, so each has width_blocks * height_blocks blocks.
    const SettingsCase cases[] = {
        {320, 240, 3, {7, 7, 7}},   // 76800: row 1 in every column
        {320, 239, 3, {6, 7, 7}},   // 76480
        {80, 60, 3, {5, 6, 6}},     // 4800
        {120, 90, 3, {5, 6, 6}},    // 10800: row 3 in column 0
        {40, 30, 3, {4, 5, 5}},     // 1200
        {13, 23, 3, {4, 4, 4}},     // 299
        {15, 20, 3, {4, 4, 4}},     // 300
        {40, 30, 4, {4, 4, 4, 4}},  // four components all use column 0
        {1, 1, 1, {4}},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width_blocks << "x" << c.height_blocks << ", " << c.components);
        markers::reset_state(ctx);
        // The preset 3 differs from the automatic 10, so the checks can tell a slot that setup
        // wrote from one that it left alone.
        for (int k = 0; k < 4; ++k) settings.segment_count[k] = 3;
        std::vector<FrameComponent> components;
        for (int k = 0; k < c.components; ++k) components.push_back({static_cast<std::uint8_t>(k + 1), 0x11, 0});
        // Multiples of 8 pixels at 1x1 sampling leave no padding, so the block count is exactly
        // the product in the table, such as 320 * 240 = 76800.
        ASSERT_TRUE(setup(components, 8 * c.width_blocks, 8 * c.height_blocks)) << ctx.report.message;
        for (int k = 0; k < c.components; ++k) {
            EXPECT_EQ(settings.noise_threshold[k], c.expected[k]) << k;
            EXPECT_EQ(settings.segment_count[k], 10) << k;
        }
        for (int k = c.components; k < 4; ++k) EXPECT_EQ(settings.segment_count[k], 3) << "untouched " << k;
    }
}

TEST_F(FrameSetup, SubsampledComponentsUseTheirOwnBlockCount) {
    // 4:2:0 640x480: luma 4800 blocks (row 4 of column 0: 5), chroma 1200 (row 4 of column 1: 5).
    ASSERT_TRUE(setup({{1, 0x22, 0}, {2, 0x11, 0}, {3, 0x11, 0}}, 640, 480));
    EXPECT_EQ(image.components[1].block_count, 1200);
    // Chroma reaches 5 only through its own 1200 blocks; with luma's 4800 it would get 6, as the
    // 80x60 case above shows.
    EXPECT_EQ(settings.noise_threshold[0], 5);
    EXPECT_EQ(settings.noise_threshold[1], 5);
    EXPECT_EQ(settings.noise_threshold[2], 5);
}

TEST_F(FrameSetup, SettingsFromAFileAreKept) {
    settings.auto_settings = false;
    settings.noise_threshold[0] = 1;
    settings.segment_count[0] = 20;
    // 320x240 blocks, a size that gives a first component 7 and 10 segments in the automatic test,
    // so overwritten values would show.
    ASSERT_TRUE(setup({{1, 0x11, 0}}, 2560, 1920));
    EXPECT_EQ(settings.noise_threshold[0], 1);
    EXPECT_EQ(settings.segment_count[0], 20);
}

TEST_F(FrameSetup, ResetReleasesWhatSetupAllocated) {
    // A 2x1 luma factor on 33x9 pixels gives 3 * 2 = 6 MCUs, so there is storage in both
    // components to release.
    ASSERT_TRUE(setup({{1, 0x21, 0}, {2, 0x11, 0}}, 33, 9));
    reset_image_state(ctx);
    EXPECT_TRUE(image.coefficients[0].planes[63].empty());
    EXPECT_TRUE(image.nonzero_inner[1].empty());
    EXPECT_EQ(image.components[0].block_count, -1);
    EXPECT_EQ(image.components[0].quant_table, nullptr);
    EXPECT_EQ(image.mcu_count, 0);
    EXPECT_EQ(image.pad_bit, 0xFF);
    // A second reset with nothing left to release must succeed too.
    EXPECT_TRUE(reset_image_state(ctx));
}

}  // namespace
