// The marker segment interpreter, the Huffman table builder and the scan walk.
#include <gtest/gtest.h>

#include <string>

#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"
#include "jpeg/marker_segments.h"
#include "jpeg/segment_walker.h"
#include "markers.h"

using namespace tessary;
using markers::Bytes;

namespace {

// One row of a table for check_cases(): the segment goes through interpret_segment(), and `result`
// is the return value it must give. In the tables here a false result goes with level 2, and a
// true one with level 0 or 1.
struct MessageCase {
    const char* name;
    Bytes segment;
    bool result;
    int level;
    // Compared as the whole text, so an empty string demands that nothing was reported.
    std::string message;
};

// Holds the state that the marker and scan walk tests share. GoogleTest constructs a new fixture
// for each test, so nothing carries over between tests; loops inside a test have to call
// reset_state() themselves.
class MarkerSegments : public ::testing::Test {
protected:
    void SetUp() override { markers::reset_state(ctx); }

    // Hands over the whole segment, marker bytes included, with its second byte as the marker
    // type, so `seg` must have at least two bytes. The report stays in `ctx` for the caller to
    // look at.
    bool apply(const Bytes& seg) {
        return interpret_segment(ctx.image, ctx.report, seg[1], static_cast<int>(seg.size()), seg.data());
    }
    // A three-component frame with ids 1, 2, 3 for the scan header tests.
    void apply_frame() {
        // A failing ASSERT leaves this helper but not the test that called it; the test goes on
        // and is marked as failed. The ids 1, 2, 3 land at the indices 0, 1, 2.
        ASSERT_TRUE(apply(markers::frame_header(0xC0, 16, 16, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}})));
    }
    // Applies each case's segment to a fresh state (after a frame header
    // when `with_frame`) and checks its result, level and message.
    template <std::size_t N>
    void check_cases(const MessageCase (&cases)[N], bool with_frame = false) {
        for (const MessageCase& c : cases) {
            SCOPED_TRACE(c.name);
            // The reset has to come before the optional frame header and the segment, or the level
            // and message of the previous row would still be in the report.
            markers::reset_state(ctx);
            if (with_frame) apply_frame();
            EXPECT_EQ(apply(c.segment), c.result);
            EXPECT_EQ(static_cast<int>(ctx.report.level), c.level);
            // Converted to a string so that the characters are compared and a mismatch prints both
            // texts.
            EXPECT_EQ(std::string(ctx.report.message), c.message);
        }
    }

    CodecContext ctx;
    // Shorthand for the image inside `ctx`, not a copy, so it shows what apply() changes. It is
    // declared after `ctx` because members are initialised in the order of their declaration.
    ImageState& image = ctx.image;
};

TEST_F(MarkerSegments, RefusedAndTolerated) {
    // Three outcomes are covered: refused with level 2, passed over with a warning, and accepted
    // in silence. 0xC8 and 0xCC lie among the frame header numbers but count as unknown markers.
    // The type is printed in hex, padded with a space to two places, which is why 0x05 gives two
    // spaces after FF.
    const MessageCase cases[] = {
        {"sof3", markers::segment(0xC3, {}), false, 2, "sof3 marker found, image is coded lossless"},
        {"sof5", markers::segment(0xC5, {}), false, 2, "sof5 marker found, image is coded diff. sequential"},
        {"sof6", markers::segment(0xC6, {}), false, 2, "sof6 marker found, image is coded diff. progressive"},
        {"sof7", markers::segment(0xC7, {}), false, 2, "sof7 marker found, image is coded diff. lossless"},
        {"sof11", markers::segment(0xCB, {}), false, 2, "sof11 marker found, image is coded arithm. lossless"},
        {"sof13", markers::segment(0xCD, {}), false, 2,
         "sof13 marker found, image is coded arithm. diff. sequential"},
        {"sof14", markers::segment(0xCE, {}), false, 2,
         "sof14 marker found, image is coded arithm. diff. progressive"},
        {"sof15", markers::segment(0xCF, {}), false, 2,
         "sof15 marker found, image is coded arithm. diff. lossless"},
        {"rst0", markers::segment(0xD0, {}), false, 2, "rst marker found out of place"},
        {"rst7", markers::segment(0xD7, {}), false, 2, "rst marker found out of place"},
        {"soi", markers::segment(0xD8, {}), false, 2, "soi marker found out of place"},
        {"eoi", markers::segment(0xD9, {}), false, 2, "eoi marker found out of place"},
        {"dnl", markers::segment(0xDC, {0, 16}), true, 1, "unknown marker found: FF DC"},
        {"jpg", markers::segment(0xC8, {}), true, 1, "unknown marker found: FF C8"},
        {"dac", markers::segment(0xCC, {}), true, 1, "unknown marker found: FF CC"},
        {"low type", markers::segment(0x05, {}), true, 1, "unknown marker found: FF  5"},
        {"fill type", markers::segment(0xFF, {}), true, 1, "unknown marker found: FF FF"},
        {"jpg0", markers::segment(0xF0, {}), true, 1, "unknown marker found: FF F0"},
        {"app0", markers::segment(0xE0, {'J', 'F', 'I', 'F', 0}), true, 0, ""},
        {"app1", markers::segment(0xE1, {'E', 'x', 'i', 'f'}), true, 0, ""},
        {"app15", markers::segment(0xEF, {}), true, 0, ""},
        {"com", markers::segment(0xFE, {'h', 'i'}), true, 0, ""},
    };
    check_cases(cases);
}

TEST_F(MarkerSegments, FrameHeaderMessages) {
    using markers::frame_header;
    // The resolution messages print width x height, so "0x480" is width 0 and height 480, not a
    // hex number. The two hand-made segments break off at different places: the first has five of
    // the six fixed bytes and lacks the component count, the second promises two components but
    // holds two of the three bytes of the second one.
    const MessageCase cases[] = {
        {"12 bit", frame_header(0xC0, 8, 8, {{1, 0x11, 0}}, 12), false, 2, "12 bit data precision is not supported"},
        {"12 bit arithmetic", frame_header(0xCA, 8, 8, {{1, 0x11, 0}}, 12), false, 2,
         "12 bit data precision is not supported"},
        {"width 0", frame_header(0xC1, 0, 480, {{1, 0x11, 0}}), false, 2,
         "resolution is 0x480, possible malformed JPEG"},
        {"height 0", frame_header(0xC2, 640, 0, {{1, 0x11, 0}}), false, 2,
         "resolution is 640x0, possible malformed JPEG"},
        {"5 components",
         frame_header(0xC0, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {4, 0x11, 0}, {5, 0x11, 0}}), false, 2,
         "image has 5 components, max 4 are supported"},
        {"quant selector 4", frame_header(0xC0, 8, 8, {{1, 0x11, 4}}), false, 2, "quantization table number mismatch"},
        {"too short for the fixed fields", markers::segment(0xC0, {8, 0, 8, 0, 8}), false, 2,
         "size mismatch in sof marker"},
        {"component list past the end", markers::segment(0xC0, {8, 0, 8, 0, 8, 2, 1, 0x11, 0, 2, 0x11}), false, 2,
         "size mismatch in sof marker"},
        {"4 components",
         frame_header(0xC0, 8, 8, {{1, 0x11, 0}, {2, 0x11, 1}, {3, 0x11, 2}, {4, 0x11, 3}}), true, 0, ""},
    };
    check_cases(cases);
}

// Codings the format does not cover are unsupported; segments that cannot be
// read, or markers where none belongs, are damage.
TEST_F(MarkerSegments, ErrorCodesFollowTheMeaning) {
    // The level is checked beside the code because one code can come with different levels: an
    // unknown marker warns with damaged_jpeg, while a misplaced SOI fails with it.
    struct Case {
        const char* name;
        Bytes segment;
        int level;
        ErrorCode code;
    };
    // In the "dht too long" row the table byte is followed by a single count byte where 16 are
    // needed.
    const Case cases[] = {
        {"lossless", markers::segment(0xC3, {}), 2, ErrorCode::unsupported_jpeg},
        {"arithmetic", markers::segment(0xCF, {}), 2, ErrorCode::unsupported_jpeg},
        {"12-bit", markers::frame_header(0xC0, 8, 8, {{1, 0x11, 0}}, 12), 2, ErrorCode::unsupported_jpeg},
        {"5 components",
         markers::frame_header(0xC0, 8, 8,
                               {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {4, 0x11, 0}, {5, 0x11, 0}}),
         2, ErrorCode::unsupported_jpeg},
        {"soi out of place", markers::segment(0xD8, {}), 2, ErrorCode::damaged_jpeg},
        {"rst out of place", markers::segment(0xD3, {}), 2, ErrorCode::damaged_jpeg},
        {"dht too long", markers::segment(0xC4, {0x00, 1}), 2, ErrorCode::damaged_jpeg},
        {"unknown marker", markers::segment(0xDC, {0, 8}), 1, ErrorCode::damaged_jpeg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        markers::reset_state(ctx);
        // The return value is left aside here, since the level and the code are what this table is
        // about.
        apply(c.segment);
        EXPECT_EQ(static_cast<int>(ctx.report.level), c.level) << ctx.report.message;
        EXPECT_EQ(ctx.report.code, c.code) << ctx.report.message;
    }
}

TEST_F(MarkerSegments, FrameHeaderFields) {
    // The high four bits of the sampling byte are horizontal and the low four vertical: 0xF1 gives
    // 15 and 1, 0x1F gives 1 and 15. Unequal halves make a swap show up.
    ASSERT_TRUE(apply(markers::frame_header(0xC2, 100, 75, {{7, 0xF1, 2}, {9, 0x1F, 3}})));
    EXPECT_EQ(image.coding_mode, 2);
    EXPECT_EQ(image.image_width, 100);
    EXPECT_EQ(image.image_height, 75);
    EXPECT_EQ(image.component_count, 2);
    EXPECT_EQ(image.components[0].component_id, 7);
    EXPECT_EQ(image.components[0].h_sampling, 15);
    EXPECT_EQ(image.components[0].v_sampling, 1);
    EXPECT_EQ(image.components[0].quant_table, image.quant_tables[2]);
    EXPECT_EQ(image.components[1].h_sampling, 1);
    EXPECT_EQ(image.components[1].v_sampling, 15);
    EXPECT_EQ(image.components[1].quant_table, image.quant_tables[3]);
    // Applied on top of the first frame without a reset, so the coding mode must be overwritten,
    // from 2 to 1.
    ASSERT_TRUE(apply(markers::frame_header(0xC1, 8, 8, {{1, 0x11, 0}})));
    EXPECT_EQ(image.coding_mode, 1);
}

TEST_F(MarkerSegments, ScanHeaderMessages) {
    using markers::scan_header;
    // Each pair is a component id and a table byte, with the DC table in the high four bits and
    // the AC table in the low four. Most rows go just past a limit: table 4, Se 64, or 12 for Ah
    // or Al. The last row sits on the limits, with table 3 and 11 for both halves of 0xBB, and
    // must pass.
    const MessageCase cases[] = {
        {"too many components", scan_header({{1, 0}, {2, 0}, {3, 0}, {1, 0}}), false, 2,
         "4 components in scan, only 3 are allowed"},
        {"no components", scan_header({}), false, 2, "start-of-scan names no components"},
        {"unknown id", scan_header({{1, 0}, {4, 0}}), false, 2, "component id mismatch in start-of-scan"},
        {"dc table 4", scan_header({{1, 0x40}}), false, 2, "huffman table number mismatch"},
        {"ac table 4", scan_header({{1, 0x04}}), false, 2, "huffman table number mismatch"},
        {"ss above se", scan_header({{1, 0}}, 5, 4), false, 2, "spectral selection parameter out of range"},
        {"se 64", scan_header({{1, 0}}, 1, 64), false, 2, "spectral selection parameter out of range"},
        {"ah 12", scan_header({{1, 0}}, 1, 5, 0xC0), false, 2, "successive approximation parameter out of range"},
        {"al 12", scan_header({{1, 0}}, 1, 5, 0x0C), false, 2, "successive approximation parameter out of range"},
        {"no count byte", markers::segment(0xDA, {}), false, 2, "size mismatch in sos marker"},
        {"components past the end", markers::segment(0xDA, {2, 1, 0, 2}), false, 2, "size mismatch in sos marker"},
        {"no spectral bytes", markers::segment(0xDA, {1, 1, 0, 0, 63}), false, 2, "size mismatch in sos marker"},
        {"ah 11 al 11", scan_header({{3, 0x33}}, 1, 63, 0xBB), true, 0, ""},
    };
    // The frame is needed here: without it the component limit would be 0, and rows meant for
    // later checks would stop at the component count.
    check_cases(cases, true);
}

TEST_F(MarkerSegments, ScanHeaderWithoutFrameFails) {
    EXPECT_FALSE(apply(markers::scan_header({{1, 0}})));
    // With no frame applied the component count is still 0, so even one component is too many and
    // the scan fails at the same check as an overlong list.
    EXPECT_STREQ(ctx.report.message, "1 components in scan, only 0 are allowed");
}

TEST_F(MarkerSegments, ScanHeaderFields) {
    apply_frame();
    // The scan names id 3 before id 1, so the scan list must keep the scan's order and hold frame
    // indices, 2 and then 0. The table byte 0x12 means DC table 1 and AC table 2, and 0x21 means
    // Ah 2 and Al 1.
    ASSERT_TRUE(apply(markers::scan_header({{3, 0x12}, {1, 0x30}}, 1, 5, 0x21)));
    EXPECT_EQ(image.scan_component_count, 2);
    EXPECT_EQ(image.scan_components[0], 2);
    EXPECT_EQ(image.scan_components[1], 0);
    EXPECT_EQ(image.components[2].dc_table, 1);
    EXPECT_EQ(image.components[2].ac_table, 2);
    EXPECT_EQ(image.components[0].dc_table, 3);
    EXPECT_EQ(image.components[0].ac_table, 0);
    // The component with id 2 is not part of this scan, and -1 shows that it has no table
    // assigned.
    EXPECT_EQ(image.components[1].dc_table, -1);
    EXPECT_EQ(image.scan_ss, 1);
    EXPECT_EQ(image.scan_se, 5);
    EXPECT_EQ(image.scan_ah, 2);
    EXPECT_EQ(image.scan_al, 1);
}

TEST_F(MarkerSegments, RestartInterval) {
    // The high byte comes first: 0x01, 0x02 is 258. Two different bytes are used so that a swapped
    // order would give another number.
    ASSERT_TRUE(apply(markers::segment(0xDD, {0x01, 0x02})));
    EXPECT_EQ(image.restart_interval, 0x102);
    // Zero is a valid interval and must replace the earlier one.
    ASSERT_TRUE(apply(markers::segment(0xDD, {0, 0})));
    EXPECT_EQ(image.restart_interval, 0);
    EXPECT_FALSE(apply(markers::segment(0xDD, {0x01})));
    EXPECT_STREQ(ctx.report.message, "size mismatch in dri marker");
}

TEST_F(MarkerSegments, QuantTables) {
    Bytes eight(65);
    // The high four bits give the precision, 0 for 8-bit values, and the low four the table
    // number, here 2. One such byte and 64 values make 65.
    eight[0] = 0x02;
    for (int i = 0; i < 64; ++i) eight[1 + i] = static_cast<std::uint8_t>(i + 1);
    Bytes sixteen(129);
    // Precision 1 means two bytes per value, so table 3 takes 1 + 2 * 64 = 129 bytes.
    sixteen[0] = 0x13;
    for (int i = 0; i < 64; ++i) {
        sixteen[1 + 2 * i] = static_cast<std::uint8_t>(i);
        // A low byte with its top bit set would spoil the sum if it were read as signed. The value
        // at 63 must be 63 * 256 + 128 = 16256.
        sixteen[2 + 2 * i] = 0x80;
    }
    // Both tables share one segment, so the second is found only if the first was stepped over by
    // its exact size.
    const Bytes both = markers::concat({eight, sixteen});
    ASSERT_TRUE(apply(markers::segment(0xDB, both)));
    EXPECT_EQ(image.quant_tables[2][0], 1);
    EXPECT_EQ(image.quant_tables[2][63], 64);
    EXPECT_EQ(image.quant_tables[3][0], 0x0080);
    EXPECT_EQ(image.quant_tables[3][63], 63 * 256 + 0x80);
    // Neither table byte names table 0, so it must stay as the reset left it.
    EXPECT_EQ(image.quant_tables[0][0], 0);
}

TEST_F(MarkerSegments, QuantTableCopyStopsAfterZero) {
    // Fills the table with 50 first, so that the places the second segment does not reach can be
    // told from those it writes.
    ASSERT_TRUE(apply(markers::quant_segment(1, 50)));
    Bytes payload(65, 7);
    payload[0] = 0x01;
    payload[1 + 9] = 0;  // the 10th value
    ASSERT_TRUE(apply(markers::segment(0xDB, payload)));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(image.quant_tables[1][i], 7) << i;
    // The zero itself is still stored; the copy ends after it, and the places from 10 on keep
    // their 50.
    EXPECT_EQ(image.quant_tables[1][9], 0);
    for (int i = 10; i < 64; ++i) EXPECT_EQ(image.quant_tables[1][i], 50) << i;
}

TEST_F(MarkerSegments, QuantTableSizes) {
    // One byte more than a complete 8-bit table. The spare byte starts another table that has no
    // values.
    Bytes long_table(66, 1);
    long_table[0] = 0x00;
    // A 16-bit table needs 129 bytes, so its last value lacks its low byte.
    Bytes short_16bit(128, 1);
    short_16bit[0] = 0x10;
    Bytes bad_precision(65, 1);
    bad_precision[0] = 0x20;
    Bytes bad_number(65, 1);
    bad_number[0] = 0x04;
    const MessageCase cases[] = {
        {"one byte extra", markers::segment(0xDB, long_table), false, 2, "size mismatch in dqt marker"},
        {"16-bit table one byte short", markers::segment(0xDB, short_16bit), false, 2, "size mismatch in dqt marker"},
        {"precision 2", markers::segment(0xDB, bad_precision), false, 2, "size mismatch in dqt marker"},
        {"table 4", markers::segment(0xDB, bad_number), false, 2, "size mismatch in dqt marker"},
        {"empty", markers::segment(0xDB, {}), true, 0, ""},
    };
    check_cases(cases);
    markers::reset_state(ctx);
    // The payload is filled with 1, so a copied first value would show as nonzero in the check
    // below.
    apply(markers::segment(0xDB, short_16bit));
    EXPECT_EQ(image.quant_tables[0][0], 0) << "a table reaching past the segment is not copied";
}

TEST_F(MarkerSegments, HuffmanSegmentSizes) {
    using markers::huffman_table_body;
    const Bytes dc = markers::DC_LUMINANCE_BODY;
    // In the table byte the high four bits are the class, 0 for DC and 1 for AC, and the low four
    // the number: 0x00 is DC table 0 and 0x13 is AC table 3. The presence flags below are indexed
    // in the same order, class first.
    const Bytes two_tables = markers::concat({{0x00}, dc, {0x13}, markers::AC_LUMINANCE_BODY});
    const Bytes extra = markers::concat({two_tables, {0x00}});
    const Bytes symbols_short = markers::concat({{0x01}, Bytes(dc.begin(), dc.end() - 1)});
    const Bytes counts_short = {0x01, 0, 1, 5};
    const Bytes bad_class = markers::concat({{0x20}, dc});
    // The sizes are right here, but three codes of one bit cannot exist, as there are only 0 and
    // 1. So the refusal comes from building the table and has its own message.
    const Bytes oversubscribed =
        markers::concat({{0x00}, huffman_table_body({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3})});
    const MessageCase cases[] = {
        {"two tables", markers::segment(0xC4, two_tables), true, 0, ""},
        {"one byte extra", markers::segment(0xC4, extra), false, 2, "size mismatch in dht marker"},
        {"symbols past the end", markers::segment(0xC4, symbols_short), false, 2, "size mismatch in dht marker"},
        {"counts past the end", markers::segment(0xC4, counts_short), false, 2, "size mismatch in dht marker"},
        {"class 2", markers::segment(0xC4, bad_class), false, 2, "size mismatch in dht marker"},
        {"over-subscribed", markers::segment(0xC4, oversubscribed), false, 2, "invalid huffman table in dht marker"},
        {"empty", markers::segment(0xC4, {}), true, 0, ""},
    };
    check_cases(cases);
    markers::reset_state(ctx);
    ASSERT_TRUE(apply(markers::segment(0xC4, two_tables)));
    EXPECT_TRUE(image.huffman_table_present[0][0]);
    EXPECT_TRUE(image.huffman_table_present[1][3]);
    EXPECT_FALSE(image.huffman_table_present[1][0]);
    markers::reset_state(ctx);
    apply(markers::segment(0xC4, symbols_short));
    EXPECT_FALSE(image.huffman_table_present[1][0]) << "a table reaching past the segment is not used";
}

// Walks the tree with the bits of a code; -1 for an invalid code.
int decode(const HuffmanDecodeTree& tree, std::uint16_t code, int length) {
    int node = 0;
    // Codes are stored right-aligned and read from their highest bit down; code 0x2 of length 3 is
    // walked as 0, 1, 0.
    for (int bit = length - 1; bit >= 0; --bit) {
        const int entry = tree.entries[((code >> bit) & 1) ? 256 + node : node];
        if (entry == 0) return -1;
        // A leaf counts only on the last bit. Reaching one earlier means that a shorter code is a
        // prefix of this one.
        if (entry >= 256) return bit == 0 ? entry - 256 : -1;
        node = entry;
    }
    // The bits ran out at an inner node, so the code is only the beginning of longer ones.
    return -1;
}

struct BuiltTable {
    HuffmanCodeTable table;
    HuffmanDecodeTree tree;
    bool ok;
};

// The body is 16 counts followed by the symbols. The builder gets bare pointers and no size, so
// the body must hold as many symbols as its counts add up to.
BuiltTable build(const Bytes& body) {
    BuiltTable built{};
    built.ok = build_huffman_table(body.data(), body.data() + 16, built.table, built.tree);
    return built;
}

TEST(HuffmanTableBuilder, CanonicalCodesOfTheDcLuminanceTable) {
    const BuiltTable built = build(markers::DC_LUMINANCE_BODY);
    ASSERT_TRUE(built.ok);
    const int lengths[12] = {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9};
    // Codes of one length count upwards, and each step to the next length adds one and shifts
    // left. After 0x0 of length 2 comes (0 + 1) << 1 = 0x2; the five codes of length 3 end at 0x6,
    // and (6 + 1) << 1 = 0xE starts length 4.
    const int codes[12] = {0x0, 0x2, 0x3, 0x4, 0x5, 0x6, 0xE, 0x1E, 0x3E, 0x7E, 0xFE, 0x1FE};
    for (int s = 0; s < 12; ++s) {
        EXPECT_EQ(built.table.length[s], lengths[s]) << s;
        EXPECT_EQ(built.table.code[s], codes[s]) << s;
    }
    // Length 0 marks a symbol that has no code in the table.
    EXPECT_EQ(built.table.length[12], 0);
    EXPECT_EQ(built.table.max_eob_run, 1) << "symbol 0x00 is the only end-of-band symbol";
}

TEST(HuffmanTableBuilder, TreeDecodesEveryCodeOfTheAcLuminanceTable) {
    ASSERT_EQ(markers::AC_LUMINANCE_BODY.size(), 16u + 162u);
    const BuiltTable built = build(markers::AC_LUMINANCE_BODY);
    ASSERT_TRUE(built.ok);
    int symbols = 0;
    for (int s = 0; s < 256; ++s) {
        if (built.table.length[s] == 0) continue;
        ++symbols;
        // The code table and the tree come from the same build, so walking each code through the
        // tree shows that the two agree.
        EXPECT_EQ(decode(built.tree, built.table.code[s], built.table.length[s]), s) << s;
    }
    EXPECT_EQ(symbols, 162);
    EXPECT_EQ(built.table.length[0xF0], 11);
    EXPECT_EQ(built.table.code[0xFA], 0xFFFE) << "the last code of length 16";
    EXPECT_EQ(built.table.max_eob_run, 1) << "0x00 is the only end-of-band symbol";
}

TEST(HuffmanTableBuilder, LongestEndOfBandRun) {
    struct Case {
        const char* name;
        Bytes symbols;
        int max_eob_run;
    };
    // A symbol 0xN0 with N up to 14 can stand for runs up to 2^(N+1) - 1: 0x00 gives 1, 0x50 gives
    // 63 and 0xE0 gives 32767. The highest such symbol decides and gaps below it do not matter, as
    // the row with 0x00 and 0x50 shows.
    const Case cases[] = {
        {"up to 0xE0", {0x00, 0x10, 0xE0, 0xF0}, 32767},
        {"0x00 to 0x50", {0x00, 0x10, 0x20, 0x30, 0x40, 0x50}, 63},
        {"0x00 and 0x50 only", {0x00, 0x50}, 63},
        {"no 0x00", {0x01, 0x02, 0x03}, 0},
        {"0xF0 is no end-of-band symbol", {0xF0, 0x01}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes counts(16, 0);
        // Index 7 stands for length 8, where the few symbols of each row fit without filling the
        // code space.
        counts[7] = static_cast<std::uint8_t>(c.symbols.size());  // all of length 8
        const BuiltTable built = build(markers::huffman_table_body(counts, c.symbols));
        ASSERT_TRUE(built.ok);
        EXPECT_EQ(built.table.max_eob_run, c.max_eob_run);
    }
}

TEST(HuffmanTableBuilder, RejectsTablesTheTreeCannotHold) {
    struct Case {
        const char* name;
        Bytes counts;
        bool ok;
    };
    // All rows share this list, which is longer than any of them needs; the counts decide how many
    // symbols are used.
    Bytes symbols(256);
    for (int s = 0; s < 256; ++s) symbols[s] = static_cast<std::uint8_t>(s);
    // One code of each length from 1 to 15 leaves room for exactly two of length 16, so a third is
    // refused. The 255 codes of length 16 fit the code space but not the tree: 8 nodes lead down
    // to depth 8, and 2 + 4 + ... + 128 = 254 follow, 262 besides the root, while node numbers
    // must stay below 256.
    const Case cases[] = {
        {"two of length 1 fill the space", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"three of length 1", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"length 2 over-subscribed after length 1", {1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"one of each length and two of 16", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, true},
        {"three of length 16 after one of each", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3}, false},
        {"255 codes of length 16 need 262 nodes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}, false},
        {"255 codes of length 8", {0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build(markers::huffman_table_body(c.counts, symbols)).ok, c.ok);
    }
}

TEST(HuffmanTableBuilder, RebuildClearsThePreviousTable) {
    BuiltTable built{};
    const Bytes ac = markers::AC_LUMINANCE_BODY;
    ASSERT_TRUE(build_huffman_table(ac.data(), ac.data() + 16, built.table, built.tree));
    const Bytes dc = markers::DC_LUMINANCE_BODY;
    // Builds into the same table and tree without clearing them in between, so whatever the
    // builder leaves behind from the larger AC table would show below.
    ASSERT_TRUE(build_huffman_table(dc.data(), dc.data() + 16, built.table, built.tree));
    EXPECT_EQ(built.table.length[0xFA], 0);
    int leaves = 0;
    // Entries from 256 on are leaves, one for each symbol. A leaf left over from the AC table
    // would push the count above the 12 symbols of the DC table.
    for (std::uint16_t entry : built.tree.entries) leaves += entry >= 256;
    EXPECT_EQ(leaves, 12);
}

// Takes over the fixture's state and helpers under a suite name of its own; the tests of the base
// fixture are not run again.
class ScanWalk : public MarkerSegments {};

TEST_F(ScanWalk, AppliesScanLevelSegmentsUpToEachScan) {
    const Bytes dht_dc = markers::huffman_segment(0, 1, Bytes(markers::DC_LUMINANCE_BODY.begin(),
                                                              markers::DC_LUMINANCE_BODY.begin() + 16),
                                                  Bytes(markers::DC_LUMINANCE_BODY.begin() + 16,
                                                        markers::DC_LUMINANCE_BODY.end()));
    // Two scans with different settings before each, and a comment after the last one, so that the
    // walk has something left to pass over once no scan follows.
    image.header_data = markers::concat({
        markers::segment(0xE0, {1, 2, 3}),
        markers::frame_header(0xC2, 16, 16, {{1, 0x11, 0}}),
        markers::segment(0xDD, {0, 4}),
        dht_dc,
        markers::scan_header({{1, 0x10}}, 0, 0),
        markers::segment(0xFE, {'x'}),
        markers::segment(0xDD, {0, 0}),
        markers::scan_header({{1, 0x00}}, 1, 5),
        markers::segment(0xFE, {'y'}),
    });
    // The walk passes over the frame header, so without these two lines the component limit would
    // be 0 and the first scan header would fail.
    image.component_count = 1;
    image.components[0].component_id = 1;  // as frame setup would have left them
    std::size_t offset = 0;
    // The return value is 1 when a scan header was applied, 0 when none is left and -1 on an
    // error. `offset` is moved past what was handled, so the next call goes on from there.
    ASSERT_EQ(apply_next_scan_header(ctx.image, ctx.report, offset), 1);
    EXPECT_EQ(image.restart_interval, 4);
    EXPECT_TRUE(image.huffman_table_present[0][1]);
    EXPECT_EQ(image.components[0].dc_table, 1);
    EXPECT_EQ(image.coding_mode, 0) << "frame headers are left to frame setup";
    ASSERT_EQ(apply_next_scan_header(ctx.image, ctx.report, offset), 1);
    // The second restart interval stands between the two scans, so it may take effect only with
    // the second call; the first one still had to see 4.
    EXPECT_EQ(image.restart_interval, 0);
    EXPECT_EQ(image.scan_ss, 1);
    EXPECT_EQ(apply_next_scan_header(ctx.image, ctx.report, offset), 0);
    EXPECT_EQ(offset, image.header_data.size());
    // Asking again at the end is harmless: it gives 0 once more and reports nothing.
    EXPECT_EQ(apply_next_scan_header(ctx.image, ctx.report, offset), 0);
    EXPECT_EQ(ctx.report.level, Level::none);
}

TEST_F(ScanWalk, FailsOnBadSegments) {
    struct Case {
        const char* name;
        Bytes header;
        std::string message;
    };
    // A stored length counts its own two bytes but not the marker. 0x10 would need 18 bytes where
    // 5 exist, and 1 cannot even cover the length field; the FF DA behind it must not be taken for
    // a scan. Three bytes are too few for a marker and its length.
    const Case cases[] = {
        {"bad scan header", markers::scan_header({{9, 0}}), "1 components in scan, only 0 are allowed"},
        {"length past the end", {0xFF, 0xDD, 0x00, 0x10, 0x00}, "size mismatch in marker segment FF DD"},
        {"length below 2", {0xFF, 0xFE, 0x00, 0x01, 0xFF, 0xDA}, "size mismatch in marker segment FF FE"},
        {"three bytes left", {0xFF, 0xDA, 0x00}, "incomplete marker segment at the end of the header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        markers::reset_state(ctx);
        image.header_data = c.header;
        std::size_t offset = 0;
        EXPECT_EQ(apply_next_scan_header(ctx.image, ctx.report, offset), -1);
        EXPECT_EQ(ctx.report.level, Level::fatal);
        EXPECT_EQ(std::string(ctx.report.message), c.message);
    }
}

TEST(SegmentWalker, WalksCompleteSegmentsAndStopsAtDamage) {
    const Bytes app = markers::segment(0xE0, {1, 2, 3});
    const Bytes empty_com = markers::segment(0xFE, {});
    const Bytes sos = markers::scan_header({{1, 0}});
    struct Case {
        const char* name;
        Bytes header;
        // The complete segments expected before the walk stops, for whatever reason it does.
        std::vector<Bytes> segments;
        SegmentAt stop;
    };
    const Case cases[] = {
        {"empty", {}, {}, SegmentAt::end},
        {"three segments", markers::concat({app, empty_com, sos}), {app, empty_com, sos}, SegmentAt::end},
        {"three bytes left", markers::concat({app, {0xFF, 0xDA, 0x00}}), {app}, SegmentAt::incomplete},
        {"stored length 1",
         markers::concat({app, {0xFF, 0xFE, 0x00, 0x01, 0xFF, 0xD9}}),
         {app},
         SegmentAt::too_short},
        {"length past the end",
         markers::concat({app, {0xFF, 0xDD, 0x00, 0x04, 0x00}}),
         {app},
         SegmentAt::cut_off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markers::segments_of(c.header), c.segments);
        SegmentWalker walk(c.header);
        // The loop body is empty because only the state after the last step matters here.
        for (MarkerSegment segment; walk.next(segment);) {
        }
        EXPECT_EQ(walk.state(), c.stop);
        EXPECT_EQ(walk.damaged(), c.stop != SegmentAt::end);
        std::size_t lengths = 0;
        for (const Bytes& segment : c.segments) lengths += segment.size();
        // Damaged bytes are not stepped over, so the position equals the total size of the
        // complete segments before them.
        EXPECT_EQ(walk.position(), lengths) << "the walk stays at the damaged segment";
    }
    const Bytes header = markers::concat({app, sos});
    // Starting at an offset must still give positions counted from the beginning of the header,
    // with `end` one past the segment's last byte.
    SegmentWalker from_second(header, app.size());
    MarkerSegment segment;
    ASSERT_TRUE(from_second.next(segment));
    EXPECT_EQ(segment.type, 0xDA);
    EXPECT_EQ(segment.start, app.size());
    EXPECT_EQ(segment.end, header.size());
    EXPECT_FALSE(from_second.next(segment));
}

}  // namespace
