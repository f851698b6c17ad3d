// Whole components through the six segment coders and back.
#include <gtest/gtest.h>

#include <string>

#include "test_segments_image.h"

namespace segments_test {
namespace {

using namespace tessary;

// Builds a synthetic component, snapshots it, encodes its six segments and decodes them into a
// cleared component that must match the snapshot. One context serves both directions, so it has to
// be cleared in between, or the comparison would meet the encoder's own data. The steps build on
// each other: the grid and quantizers set the value bounds, the random fill uses those bounds, and
// the counts and scan order come from the filled blocks. Decoding follows the encoding order
// because a single arithmetic coder runs through all the segments.
struct RoundTripCase {
    const char* name;
    int rows, columns;
    QuantTable quant;
    // `k` becomes the component's segment_count and `t` its noise_threshold.
    int k, t;
    // Percentage at DC, thinning out towards high frequencies: at 100, position 63 gets 100 * 17 /
    // 80 = 21 percent.
    int density;
    std::uint32_t seed;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case by name in
// failure messages.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class SegmentRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Decodes segment by segment and compares each result with the encoder's state.
void expect_decodes_to(CodecContext& ctx, const ByteVector& body, int c, const ComponentSnapshot& before,
                       const ComponentSnapshot& after) {
    const ImageState& image = ctx.image;
    const char* const message = ctx.report.message;
    clear_component(ctx, c);
    Reader reader(body);
    ArithmeticDecoder coder(reader);
    // ASSERT rather than EXPECT, because a segment that fails leaves the coder at an undefined
    // place in the body and later results would mean nothing.
    ASSERT_TRUE(decode_scan_order(segment_parts(ctx), coder, c)) << message;
    EXPECT_EQ(image.scan_order[c], after.order);
    ASSERT_TRUE(decode_inner_counts(segment_parts(ctx), coder, c)) << message;
    EXPECT_EQ(image.nonzero_inner[c], before.inner);
    ASSERT_TRUE(decode_inner_coefficients(segment_parts(ctx), coder, c)) << message;
    // clear_component zeroed these maxima, so a match on non-zero values shows that the decoding
    // steps so far have filled them in again.
    EXPECT_EQ(image.inner_max_x[c], after.max_x);
    EXPECT_EQ(image.inner_max_y[c], after.max_y);
    ASSERT_TRUE(decode_edge_counts(segment_parts(ctx), coder, c)) << message;
    EXPECT_EQ(image.nonzero_row[c], before.row);
    EXPECT_EQ(image.nonzero_column[c], before.column);
    ASSERT_TRUE(decode_edge_coefficients(segment_parts(ctx), coder, c)) << message;
    ASSERT_TRUE(decode_dc(segment_parts(ctx), coder, c)) << message;
    EXPECT_FALSE(coder.corrupt());
    // Compared plane by plane, DC included, so that a failure names the zigzag position.
    for (int z = 0; z < 64; ++z)
        EXPECT_EQ(image.coefficients[c].planes[z], before.planes[z]) << "position " << z;
    // The coefficient decoders leave the counts they were given as they are.
    EXPECT_EQ(image.nonzero_inner[c], before.inner);
    EXPECT_EQ(image.nonzero_row[c], before.row);
    EXPECT_EQ(image.nonzero_column[c], before.column);
}

// Field by field, so that a failure shows which part of the state differs.
void expect_same_component(const ComponentSnapshot& a, const ComponentSnapshot& b) {
    EXPECT_EQ(a.planes, b.planes);
    EXPECT_EQ(a.inner, b.inner);
    EXPECT_EQ(a.row, b.row);
    EXPECT_EQ(a.column, b.column);
    EXPECT_EQ(a.max_x, b.max_x);
    EXPECT_EQ(a.max_y, b.max_y);
    EXPECT_EQ(a.order, b.order);
}

TEST_P(SegmentRoundTrip, DecodesWhatWasEncoded) {
    const RoundTripCase& p = GetParam();
    CodecContext ctx;
    start_image(ctx, 1);
    add_component(ctx, 0, p.rows, p.columns, p.quant, p.k, p.t);
    fill_random(ctx, 0, p.seed, p.density);
    // Must follow the fill: the counts and the scan order are derived from the coefficients just
    // written.
    count_nonzeros(ctx, 0);
    const ComponentSnapshot before = snapshot(ctx, 0);
    const ByteVector body = encode_components(ctx, 0, 0);
    // encode_components returns an empty body when a segment coder fails.
    ASSERT_FALSE(body.empty()) << ctx.report.message;
    const ComponentSnapshot after = snapshot(ctx, 0);
    expect_same_component(after, before);  // the encoders only read the image
    EXPECT_EQ(encode_components(ctx, 0, 0), body) << "a second encoding of the same state";
    expect_decodes_to(ctx, body, 0, before, after);
    // The component was cleared before decoding, so equal bytes here mean that the decoders
    // restored all the state the encoders depend on.
    EXPECT_EQ(encode_components(ctx, 0, 0), body) << "the decoded state";
}

// Puts the largest 16-bit quantizer at DC and at position 1, the first in the top row, and 1000 at
// position 2, the first in the left column.
QuantTable large_quant() {
    QuantTable table = flat_quant(200);
    table[0] = 65535;
    table[1] = 65535;
    table[2] = 1000;
    return table;
}

// Values stand in field order: "grid_5x7_dense" has 5 rows, 7 columns, 49 segments, threshold 10,
// density 100 and seed 5. With density 0 fill_random writes nothing, which gives the "empty" case.
// GoogleTest needs unique names made of letters, digits and underscores, as they become part of
// the test names.
INSTANTIATE_TEST_SUITE_P(
    Grids, SegmentRoundTrip,
    ::testing::Values(RoundTripCase{"one_block", 1, 1, flat_quant(1), 10, 6, 90, 1},
                      RoundTripCase{"one_row", 1, 9, flat_quant(1), 10, 6, 60, 2},
                      RoundTripCase{"one_column", 9, 1, flat_quant(2), 10, 6, 60, 3},
                      RoundTripCase{"grid_5x7", 5, 7, flat_quant(1), 10, 6, 50, 4},
                      RoundTripCase{"grid_5x7_dense", 5, 7, flat_quant(1), 49, 10, 100, 5},
                      RoundTripCase{"empty", 5, 7, flat_quant(1), 10, 6, 0, 6},
                      RoundTripCase{"mixed_quant", 6, 8, mixed_quant(false), 3, 5, 70, 7},
                      RoundTripCase{"zero_dc_quant", 4, 6, mixed_quant(true), 1, 4, 70, 8},
                      RoundTripCase{"large_quant", 6, 5, large_quant(), 20, 6, 80, 9},
                      RoundTripCase{"noise_0", 8, 8, flat_quant(3), 10, 0, 50, 10},
                      RoundTripCase{"noise_4", 8, 8, flat_quant(3), 10, 4, 50, 11},
                      RoundTripCase{"noise_10", 8, 8, flat_quant(1), 10, 10, 50, 12},
                      RoundTripCase{"grid_16x20", 16, 20, flat_quant(4), 10, 6, 35, 13}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(SegmentRoundTrip, TwoComponentsShareOneCoder) {
    CodecContext ctx;
    start_image(ctx, 2);
    // The two components differ in grid, quantizers and settings, so values carried over from the
    // wrong one are likely to show.
    add_component(ctx, 0, 5, 7, flat_quant(2), 10, 6);
    add_component(ctx, 1, 3, 4, mixed_quant(false), 7, 3);
    fill_random(ctx, 0, 21, 60);
    fill_random(ctx, 1, 22, 60);
    count_nonzeros(ctx, 0);
    count_nonzeros(ctx, 1);
    const ComponentSnapshot before0 = snapshot(ctx, 0), before1 = snapshot(ctx, 1);
    const ByteVector body = encode_components(ctx, 0, 1);
    ASSERT_FALSE(body.empty());
    clear_component(ctx, 0);
    clear_component(ctx, 1);
    Reader reader(body);
    ArithmeticDecoder coder(reader);
    // Component 0 comes first, as in encoding; the second call goes on where the first left the
    // coder.
    ASSERT_TRUE(decode_segments(ctx, coder, 0)) << ctx.report.message;
    ASSERT_TRUE(decode_segments(ctx, coder, 1)) << ctx.report.message;
    EXPECT_EQ(snapshot(ctx, 0).planes, before0.planes);
    EXPECT_EQ(snapshot(ctx, 1).planes, before1.planes);
}

// The extremes of every position: each value at its bound, either sign.
TEST(SegmentRoundTrip, ValuesAtTheirBounds) {
    CodecContext ctx;
    start_image(ctx, 1);
    add_component(ctx, 0, 3, 4, flat_quant(1), 10, 6);
    // 12 is the block count of the 3 x 4 grid.
    for (int b = 0; b < 12; ++b) {
        for (int z = 0; z < 64; ++z) {
            const int bound = bound_at(ctx, 0, z);
            // The sign flips between horizontal neighbours and between successive positions. With
            // four columns, a block and the one above it have the same sign.
            coefficient(ctx, 0, b, z) = static_cast<std::int16_t>((b + z) % 2 ? -bound : bound);
        }
    }
    count_nonzeros(ctx, 0);
    const ComponentSnapshot before = snapshot(ctx, 0);
    const ByteVector body = encode_components(ctx, 0, 0);
    ASSERT_FALSE(body.empty());
    expect_decodes_to(ctx, body, 0, before, snapshot(ctx, 0));
    EXPECT_EQ(before.planes[0][0], 1024);  // DC quantizer 1: length 11 and ten residual bits
    EXPECT_EQ(before.planes[0][1], -1024);
}

}  // namespace
}  // namespace segments_test
