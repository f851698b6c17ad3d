#include "analysis/zero_distribution.h"

#include <gtest/gtest.h>

#include "analysis_test_image.h"

using namespace tessary;
using namespace analysis_test;

namespace {

constexpr int ROW_POSITIONS[7] = {1, 5, 6, 14, 15, 27, 28};
constexpr int COLUMN_POSITIONS[7] = {2, 3, 9, 10, 20, 21, 35};

void expect_counts(int b, int row, int column, int inner) {
    EXPECT_EQ(image.nonzero_row[0][b], row) << "block " << b;
    EXPECT_EQ(image.nonzero_column[0][b], column) << "block " << b;
    EXPECT_EQ(image.nonzero_inner[0][b], inner) << "block " << b;
}

}  // namespace

TEST(ZeroDistribution, CountsEachRegionOfEachBlock) {
    start_image(1);
    add_component(0, 3, 2, flat_quant(1));
    coefficient(0, 0, 0) = 500;  // block 0: DC only
    for (int z = 0; z < 64; ++z) coefficient(0, 1, z) = static_cast<std::int16_t>(z % 2 ? -z : z + 1);
    for (int z : ROW_POSITIONS) coefficient(0, 2, z) = 1;
    for (int z : COLUMN_POSITIONS) coefficient(0, 3, z) = -32768;
    // Block 4: one of each region, extreme values.
    coefficient(0, 4, 28) = 32767;
    coefficient(0, 4, 35) = -1;
    coefficient(0, 4, 63) = 1;
    coefficient(0, 4, 4) = -7;  // (1, 1)
    ASSERT_TRUE(calculate_zero_distribution());
    expect_counts(0, 0, 0, 0);
    expect_counts(1, 7, 7, 49);
    expect_counts(2, 7, 0, 0);
    expect_counts(3, 0, 7, 0);
    expect_counts(4, 1, 1, 2);
    expect_counts(5, 0, 0, 0);
}

TEST(ZeroDistribution, RunningTwiceGivesTheSameCounts) {
    start_image(2);
    add_component(0, 2, 1, flat_quant(1));
    add_component(1, 1, 1, flat_quant(1));
    for (int z = 1; z < 64; ++z) coefficient(0, 1, z) = 3;
    coefficient(1, 0, 1) = 3;
    ASSERT_TRUE(calculate_zero_distribution());
    ASSERT_TRUE(calculate_zero_distribution());
    expect_counts(0, 0, 0, 0);
    expect_counts(1, 7, 7, 49);
    EXPECT_EQ(image.nonzero_row[1][0], 1);
    EXPECT_EQ(image.nonzero_column[1][0], 0);
    EXPECT_EQ(image.nonzero_inner[1][0], 0);
}
