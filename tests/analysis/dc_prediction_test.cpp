#include "analysis/dc_prediction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "analysis/dc_prediction_testing.h"
#include "analysis/dct_tables.h"
#include "analysis/range_check.h"
#include "analysis_test_image.h"
#include "codec/jpeg_steps.h"

using namespace tessary;
using namespace analysis_test;

namespace {

CoefficientPlane dc_plane(const CodecContext& ctx, int c) { return ctx.image.coefficients[c].planes[0]; }

// One component of columns x rows blocks with quantization table `quant`,
// tables already adapted.
void one_component(CodecContext& ctx, int columns, int rows, const QuantTable& quant) {
    start_image(ctx, 1);
    add_component(ctx, 0, columns, rows, quant);
    ASSERT_TRUE(adapt_dct_tables(ctx));
}

}  // namespace

TEST(DcPrediction, DcLimit) {
    const int cases[][2] = {{0, 0}, {1, 1024}, {2, 512}, {3, 342}, {1023, 2}, {1024, 1}, {1025, 1}, {65535, 1}};
    for (const auto& t : cases) EXPECT_EQ(dc_limit_for(t[0]), t[1]) << "q0 " << t[0];
}

// A single coefficient gives its weight on each edge: (0, 1) at zigzag 1 and (1, 0) at zigzag 2.
TEST(DcPrediction, EdgesOfSingleCoefficients) {
    CodecContext ctx;
    QuantTable quant = flat_quant(1);
    quant[1] = 3;
    quant[2] = 5;
    one_component(ctx, 1, 1, quant);
    coefficient(ctx, 0, 0, 1) = 2;
    EXPECT_EQ(row_edge(ctx.image, ctx.dct, 0, 0, 0), 2 * 3 * 1420);
    EXPECT_EQ(row_edge(ctx.image, ctx.dct, 0, 0, 7), 2 * 3 * -1420);
    EXPECT_EQ(column_edge(ctx.image, ctx.dct, 0, 0, 0), 0);
    coefficient(ctx, 0, 0, 1) = 0;
    coefficient(ctx, 0, 0, 2) = -1;
    EXPECT_EQ(column_edge(ctx.image, ctx.dct, 0, 0, 0), -5 * 1420);
    EXPECT_EQ(column_edge(ctx.image, ctx.dct, 0, 0, 7), 5 * 1420);
    EXPECT_EQ(row_edge(ctx.image, ctx.dct, 0, 0, 7), 0);
    coefficient(ctx, 0, 0, 0) = 7;  // DC counts on every edge
    EXPECT_EQ(row_edge(ctx.image, ctx.dct, 0, 0, 7), 7 * 1024);
    EXPECT_EQ(column_edge(ctx.image, ctx.dct, 0, 0, 7), 7 * 1024 + 5 * 1420);
}

// Values far beyond the range check (as a damaged file can carry) wrap in 32 bits.
TEST(DcPrediction, EdgeSumsWrapIn32Bits) {
    CodecContext ctx;
    one_component(ctx, 1, 1, flat_quant(2047));
    std::int64_t row = 0, column = 0;
    const int row_positions[8] = {0, 1, 5, 6, 14, 15, 27, 28};
    const int column_positions[8] = {0, 2, 3, 9, 10, 20, 21, 35};
    for (int i = 0; i < 8; ++i) {
        const std::int16_t value = i % 3 ? 32767 : -32768;
        coefficient(ctx, 0, 0, row_positions[i]) = value;
        coefficient(ctx, 0, 0, column_positions[i]) = value;
        row += std::int64_t{value} * 2047 * IDCT_BASIS_1D[i];
        column += std::int64_t{value} * 2047 * IDCT_BASIS_1D[7 * 8 + i];
    }
    EXPECT_EQ(row_edge(ctx.image, ctx.dct, 0, 0, 0),
              static_cast<std::int32_t>(static_cast<std::uint32_t>(row)));
    EXPECT_EQ(column_edge(ctx.image, ctx.dct, 0, 0, 7),
              static_cast<std::int32_t>(static_cast<std::uint32_t>(column)));
}

TEST(DcPrediction, FlatBlocksLeaveZeroResiduals) {
    CodecContext ctx;
    struct Case {
        int q0, dc, residual;
    };
    // D * q0 up to 1016 is predicted exactly; above, the clamp predicts 1016 / q0.
    const Case cases[] = {{1, 1016, 0}, {1, -1024, 0}, {1, 0, 0}, {8, 127, 0},  {8, -128, 0},
                          {1, 1017, 1}, {1, 1024, 8},  {8, 128, 1}, {1000, 1, 0}, {1024, 1, 0}};
    for (const Case& t : cases) {
        one_component(ctx, 4, 3, flat_quant(static_cast<std::uint16_t>(t.q0)));
        for (int b = 0; b < 12; ++b) coefficient(ctx, 0, b, 0) = static_cast<std::int16_t>(t.dc);
        ASSERT_TRUE(apply_dc_prediction(ctx));
        EXPECT_EQ(coefficient(ctx, 0, 0, 0), t.dc) << "first block, q0 " << t.q0 << " dc " << t.dc;
        for (int b = 1; b < 12; ++b)
            EXPECT_EQ(coefficient(ctx, 0, b, 0), t.residual) << "block " << b << " q0 " << t.q0 << " dc " << t.dc;
        ASSERT_TRUE(remove_dc_prediction(ctx));
        for (int b = 0; b < 12; ++b) EXPECT_EQ(coefficient(ctx, 0, b, 0), t.dc);
    }
}

// In a 3 x 2 grid: block 1 sees only block 0, block 3 (first column) only
// block 0 above it, block 4 both block 3 and block 1.
TEST(DcPrediction, NeighboursOfFirstRowAndColumn) {
    CodecContext ctx;
    one_component(ctx, 3, 2, flat_quant(1));
    coefficient(ctx, 0, 0, 0) = 10;
    coefficient(ctx, 0, 0, 1) = 3;   // right edge of block 0: 10*1024 - 3*1420 = 5980
    coefficient(ctx, 0, 2, 0) = 50;  // precedes block 3, but is not its neighbour
    coefficient(ctx, 0, 2, 2) = 9;
    // 8 * 5980 = 47840, (47840 + 4096) / 8192 = 6
    EXPECT_EQ(predict_dc(ctx.image, ctx.dct, 0, 1), 6);
    // Bottom edge of block 0: 10*1024 + 0 = 10240, 8 * 10240 / 8192 = 10
    EXPECT_EQ(predict_dc(ctx.image, ctx.dct, 0, 3), 10);
    coefficient(ctx, 0, 1, 0) = -4;  // bottom edge of block 1: -4096
    coefficient(ctx, 0, 3, 0) = 2;
    coefficient(ctx, 0, 3, 1) = 1;  // right edge of block 3: 2048 - 1420 = 628
    // Own block 4: (0, 1) = 1 on its left edge gives 1420, (1, 0) = -1 on its top edge gives -1420.
    coefficient(ctx, 0, 4, 1) = 1;
    coefficient(ctx, 0, 4, 2) = -1;
    coefficient(ctx, 0, 4, 0) = 100;  // own DC takes no part
    // 4 * (-4096 - (-1420) - 1420 + 628) = -13872 -> (-13872 - 4096) / 8192 = -2
    EXPECT_EQ(predict_dc(ctx.image, ctx.dct, 0, 4), -2);
    EXPECT_EQ(coefficient(ctx, 0, 4, 0), 100);
    EXPECT_EQ(predict_dc(ctx.image, ctx.dct, 0, 0), 0);
}

TEST(DcPrediction, RoundsHalvesAwayFromZeroAfterTruncatingDivision) {
    CodecContext ctx;
    QuantTable quant = flat_quant(1);
    quant[0] = 2;
    one_component(ctx, 2, 1, quant);
    coefficient(ctx, 0, 0, 14) = 1;  // (0, 4): right edge 1024, p = 8192, r = 4096
    EXPECT_EQ(predict_dc(ctx.image, ctx.dct, 0, 1), 1);
    coefficient(ctx, 0, 0, 14) = -1;
    EXPECT_EQ(predict_dc(ctx.image, ctx.dct, 0, 1), -1);

    // p = 8 * -8191 = -65528, r = -65528 / 16 = -4095 (not -4096): prediction 0.
    quant[0] = 16;
    one_component(ctx, 2, 1, quant);
    const int positions[4] = {1, 5, 15, 28};
    const int values[4] = {-2, -4, 6, 3};
    for (int i = 0; i < 4; ++i) coefficient(ctx, 0, 0, positions[i]) = static_cast<std::int16_t>(values[i]);
    ASSERT_EQ(row_edge(ctx.image, ctx.dct, 0, 0, 7), -8191);
    EXPECT_EQ(predict_dc(ctx.image, ctx.dct, 0, 1), 0);
    for (int i = 0; i < 4; ++i) coefficient(ctx, 0, 0, positions[i]) = static_cast<std::int16_t>(-values[i]);
    EXPECT_EQ(predict_dc(ctx.image, ctx.dct, 0, 1), 0);
}

TEST(DcPrediction, QuantizerDivisionEqualsIntegerDivisionForEveryQuantizer) {
    constexpr int LIMIT = 1 << 23;  // the clamped predictions lie within it
    for (int q0 = 1; q0 <= 65535; ++q0) {
        const int near_multiple = LIMIT / q0 * q0;
        for (const int value : {0, 1, q0 - 1, q0, q0 + 1, near_multiple, near_multiple - 1, LIMIT - 1, LIMIT,
                                (q0 * 4096 + q0 / 2) % LIMIT, (near_multiple - q0 / 2) % LIMIT}) {
            ASSERT_EQ(divide_by_quantizer(value, q0), value / q0) << value << " / " << q0;
            ASSERT_EQ(divide_by_quantizer(-value, q0), -value / q0) << -value << " / " << q0;
        }
    }
}

TEST(DcPrediction, ClampsLargeNegativePredictions) {
    CodecContext ctx;
    one_component(ctx, 2, 1, flat_quant(1));
    coefficient(ctx, 0, 1, 1) = 1000;  // own left edge 1420000, p = -11360000
    EXPECT_EQ(predict_dc(ctx.image, ctx.dct, 0, 1), -1024);
}

TEST(DcPrediction, ResidualsWrapIntoTheDcLimit) {
    CodecContext ctx;
    one_component(ctx, 3, 1, flat_quant(1));
    const std::int16_t dcs[3] = {-1, 1024, -1024};
    for (int b = 0; b < 3; ++b) coefficient(ctx, 0, b, 0) = dcs[b];
    ASSERT_TRUE(apply_dc_prediction(ctx));
    EXPECT_EQ(coefficient(ctx, 0, 0, 0), -1);
    EXPECT_EQ(coefficient(ctx, 0, 1, 0), -1024);  // 1024 - (-1) = 1025 wraps
    EXPECT_EQ(coefficient(ctx, 0, 2, 0), 9);      // prediction clamped to 1016: -2040 wraps
    ASSERT_TRUE(remove_dc_prediction(ctx));
    for (int b = 0; b < 3; ++b) EXPECT_EQ(coefficient(ctx, 0, b, 0), dcs[b]);
}

// A DC quantizer of 0 admits only DC 0; such a component is left as it is both ways.
TEST(DcPrediction, ZeroDcQuantizerLeavesDcUnchanged) {
    CodecContext ctx;
    QuantTable quant = flat_quant(1);
    quant[0] = 0;
    one_component(ctx, 3, 3, quant);
    for (int b = 0; b < 9; ++b) {
        coefficient(ctx, 0, b, 0) = static_cast<std::int16_t>(b * 7 - 20);
        coefficient(ctx, 0, b, 1) = static_cast<std::int16_t>(b);
    }
    const CoefficientPlane before = dc_plane(ctx, 0);
    EXPECT_EQ(predict_dc(ctx.image, ctx.dct, 0, 4), 0);
    ASSERT_TRUE(apply_dc_prediction(ctx));
    EXPECT_EQ(dc_plane(ctx, 0), before);
    ASSERT_TRUE(remove_dc_prediction(ctx));
    EXPECT_EQ(dc_plane(ctx, 0), before);
}

namespace {

struct Grid {
    int columns, rows;
};

// Random coefficients within the range check's bounds; a few blocks at the
// extremes so that residuals near the wrap occur.
void fill_random_within_bounds(CodecContext& ctx, int c, std::mt19937& random) {
    const ComponentInfo& info = ctx.image.components[c];
    for (int z = 0; z < 64; ++z) {
        const int bound = max_value_for(z, info.quant_table[z]);
        std::uniform_int_distribution<int> value(-bound, bound);
        for (int b = 0; b < info.block_count; ++b) {
            int v = value(random);
            if (z > 0 && random() % 4) v = 0;
            if (z == 0 && b % 5 == 3) v = b % 2 ? bound : -bound;
            coefficient(ctx, c, b, z) = static_cast<std::int16_t>(v);
        }
    }
}

}  // namespace

TEST(DcPrediction, RemovingRestoresRandomCoefficients) {
    CodecContext ctx;
    std::mt19937 random(12345);
    const Grid grids[] = {{1, 1}, {1, 9}, {9, 1}, {7, 5}, {16, 16}, {255, 2}, {256, 3}, {600, 2}};
    const std::uint16_t dc_quantizers[] = {1, 2, 7, 16, 100, 1023, 1024, 2048, 65535};
    for (const Grid& grid : grids)
        for (std::uint16_t q0 : dc_quantizers) {
            start_image(ctx, 3);
            for (int c = 0; c < 3; ++c) {
                QuantTable quant;
                for (auto& q : quant) q = static_cast<std::uint16_t>(1 + random() % (c == 2 ? 3000 : 60));
                quant[0] = q0;
                add_component(ctx, c, grid.columns + c, grid.rows, quant);
                fill_random_within_bounds(ctx, c, random);
            }
            ASSERT_TRUE(check_value_range(ctx));
            ASSERT_TRUE(adapt_dct_tables(ctx));
            const CoefficientStore before[3] = {ctx.image.coefficients[0], ctx.image.coefficients[1],
                                                ctx.image.coefficients[2]};
            ASSERT_TRUE(apply_dc_prediction(ctx));
            for (int c = 0; c < 3; ++c) {
                const int limit = dc_limit_for(q0);
                for (std::int16_t residual : ctx.image.coefficients[c].planes[0]) {
                    ASSERT_LE(residual, limit);
                    ASSERT_GE(residual, -limit);
                }
                for (int z = 1; z < 64; ++z) ASSERT_EQ(ctx.image.coefficients[c].planes[z], before[c].planes[z]);
            }
            ASSERT_TRUE(remove_dc_prediction(ctx));
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(dc_plane(ctx, c), before[c].planes[0]) << "component " << c << " q0 " << q0;
        }
}

// The steps sum edges run by run; each residual must still be DC - predict_dc
// of the untouched coefficients, wrapped, also for values far beyond the range
// check (a damaged file in decompression), where the edge sums wrap in 32 bits.
TEST(DcPrediction, StepAgreesWithPredictDcForArbitraryValues) {
    CodecContext ctx;
    std::mt19937 random(777);
    const std::uint16_t dc_quantizers[] = {1, 5, 2047};
    for (std::uint16_t q0 : dc_quantizers) {
        QuantTable quant = flat_quant(2047);
        quant[0] = q0;
        one_component(ctx, 300, 3, quant);
        const int count = 900;
        for (int z = 0; z < 64; ++z)
            for (int b = 0; b < count; ++b) coefficient(ctx, 0, b, z) = static_cast<std::int16_t>(random());
        const int limit = dc_limit_for(q0);
        CoefficientPlane expected = dc_plane(ctx, 0);
        for (int b = 1; b < count; ++b) {
            int d = static_cast<std::int16_t>(expected[b] - predict_dc(ctx.image, ctx.dct, 0, b));
            if (d > limit) d -= 2 * limit + 1;
            else if (d < -limit) d += 2 * limit + 1;
            expected[b] = static_cast<std::int16_t>(d);
        }
        ASSERT_TRUE(apply_dc_prediction(ctx));
        EXPECT_EQ(dc_plane(ctx, 0), expected) << "q0 " << q0;
        ASSERT_TRUE(remove_dc_prediction(ctx));  // must not trip the sanitizers either
    }
}
