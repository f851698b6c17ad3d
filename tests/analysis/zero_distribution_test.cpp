/*
 * Checks the per-block statistics that calculate_zero_distribution gathers: how many coefficients
 * are nonzero in the first row, the first column and the inner 7 by 7 area, and how far the inner
 * ones reach. Each test sets coefficients by zigzag position, runs the step, and compares the
 * per-component vectors in ctx.image, which are indexed by block. DC belongs to none of the three
 * regions.
 */
#include "analysis/zero_distribution.h"

#include <gtest/gtest.h>

#include "analysis_test_image.h"
#include "codec/jpeg_steps.h"
#include "jpeg/zigzag.h"

using namespace tessary;
using namespace analysis_test;

namespace {

// Zigzag positions of (0, 1) to (0, 7); the column list below holds (1, 0) to (7, 0). With DC they
// leave 64 - 15 = 49 inner positions.
constexpr int ROW_POSITIONS[7] = {1, 5, 6, 14, 15, 27, 28};
constexpr int COLUMN_POSITIONS[7] = {2, 3, 9, 10, 20, 21, 35};

void expect_counts(const CodecContext& ctx, int b, int row, int column, int inner) {
    EXPECT_EQ(ctx.image.nonzero_row[0][b], row) << "block " << b;
    EXPECT_EQ(ctx.image.nonzero_column[0][b], column) << "block " << b;
    EXPECT_EQ(ctx.image.nonzero_inner[0][b], inner) << "block " << b;
}

}  // namespace

TEST(ZeroDistribution, CountsEachRegionOfEachBlock) {
    CodecContext ctx;
    start_image(ctx, 1);
    add_component(ctx, 0, 3, 2, flat_quant(1));
    coefficient(ctx, 0, 0, 0) = 500;  // block 0: DC only
    // The formula yields no zero, not even at z = 0, where it gives 1, so block 1 must reach the
    // full 7, 7 and 49.
    for (int z = 0; z < 64; ++z) coefficient(ctx, 0, 1, z) = static_cast<std::int16_t>(z % 2 ? -z : z + 1);
    for (int z : ROW_POSITIONS) coefficient(ctx, 0, 2, z) = 1;
    for (int z : COLUMN_POSITIONS) coefficient(ctx, 0, 3, z) = -32768;
    // Block 4: one of each region, extreme values.
    coefficient(ctx, 0, 4, 28) = 32767;
    coefficient(ctx, 0, 4, 35) = -1;
    coefficient(ctx, 0, 4, 63) = 1;
    coefficient(ctx, 0, 4, 4) = -7;  // (1, 1)
    ASSERT_TRUE(calculate_zero_distribution(ctx));
    expect_counts(ctx, 0, 0, 0, 0);
    expect_counts(ctx, 1, 7, 7, 49);
    expect_counts(ctx, 2, 7, 0, 0);
    expect_counts(ctx, 3, 0, 7, 0);
    expect_counts(ctx, 4, 1, 1, 2);
    expect_counts(ctx, 5, 0, 0, 0);
}

TEST(ZeroDistribution, RunningTwiceGivesTheSameCounts) {
    CodecContext ctx;
    start_image(ctx, 2);
    add_component(ctx, 0, 2, 1, flat_quant(1));
    add_component(ctx, 1, 1, 1, flat_quant(1));
    for (int z = 1; z < 64; ++z) coefficient(ctx, 0, 1, z) = 3;
    coefficient(ctx, 1, 0, 1) = 3;
    ASSERT_TRUE(calculate_zero_distribution(ctx));
    // Counts must start again from zero on each run; adding to the earlier ones would give 14, 14
    // and 98 for block 1.
    ASSERT_TRUE(calculate_zero_distribution(ctx));
    expect_counts(ctx, 0, 0, 0, 0);
    expect_counts(ctx, 1, 7, 7, 49);
    EXPECT_EQ(ctx.image.nonzero_row[1][0], 1);
    EXPECT_EQ(ctx.image.nonzero_column[1][0], 0);
    EXPECT_EQ(ctx.image.nonzero_inner[1][0], 0);
}

// The highest inner column and row of each block, over its inner values only.
TEST(ZeroDistribution, HighestInnerColumnAndRow) {
    CodecContext ctx;
    start_image(ctx, 1);
    add_component(ctx, 0, 4, 1, flat_quant(1));
    // 9 is above any real index, so a maximum taken without resetting first would keep it and
    // fail, most plainly in block 2, where 0 is expected.
    for (auto* v : {&ctx.image.inner_max_x[0], &ctx.image.inner_max_y[0]}) v->assign(4, 9);  // stale values
    coefficient(ctx, 0, 0, NATURAL_TO_ZIGZAG[8 * 3 + 5]) = 7;   // block 0: (3, 5) only
    coefficient(ctx, 0, 1, NATURAL_TO_ZIGZAG[8 * 2 + 6]) = -2;  // block 1: (2, 6) and (5, 1)
    // The two maxima are independent: column 6 comes from (2, 6) and row 5 from (5, 1), though (5,
    // 6) itself is zero.
    coefficient(ctx, 0, 1, NATURAL_TO_ZIGZAG[8 * 5 + 1]) = 1;
    coefficient(ctx, 0, 2, NATURAL_TO_ZIGZAG[8 * 0 + 7]) = 3;  // block 2: edge values only
    coefficient(ctx, 0, 2, NATURAL_TO_ZIGZAG[8 * 6 + 0]) = 3;
    coefficient(ctx, 0, 3, 63) = -1;  // block 3: (7, 7)
    ASSERT_TRUE(calculate_zero_distribution(ctx));
    EXPECT_EQ(ctx.image.inner_max_x[0], (std::vector<std::uint8_t>{5, 6, 0, 7}));
    EXPECT_EQ(ctx.image.inner_max_y[0], (std::vector<std::uint8_t>{3, 5, 0, 7}));
}
