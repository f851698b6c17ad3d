/*
 * Checks the tables that adapt_dct_tables derives from a component's quantizers, after first
 * checking IDCT_BASIS_1D itself against the cosine formula. The later tests build a context with
 * start_image and then add_component, run adapt_dct_tables, and read ctx.dct.row and
 * ctx.dct.column. Their expected values are multiples of the basis, so they prove little if the
 * first test fails.
 */
#include "analysis/dct_tables.h"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis_test_image.h"
#include "codec/jpeg_steps.h"
#include "jpeg/zigzag.h"

using namespace tessary;
using namespace analysis_test;

TEST(DctTables, BasisIsTheRoundedScaledCosine) {
    const double pi = std::acos(-1.0);
    for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u) {
            // The u = 0 term is smaller by a factor of sqrt(2), as in the orthonormal DCT. At x =
            // 0 this gives 2048 * 0.5 = 1024 for u = 0, and 2048 * 0.7071 * cos(pi/16) = 1420.3,
            // rounded to 1420, for u = 1.
            const double scale = u == 0 ? 0.5 : 1.0 / std::sqrt(2.0);
            const double exact = 2048.0 * scale * std::cos((2 * x + 1) * u * pi / 16.0);
            EXPECT_EQ(IDCT_BASIS_1D[x * 8 + u], std::lround(exact)) << "x " << x << " u " << u;
        }
}

TEST(DctTables, UnitQuantizersGiveTheBasis) {
    CodecContext ctx;
    start_image(ctx, 2);
    add_component(ctx, 0, 1, 1, flat_quant(1));
    add_component(ctx, 1, 1, 1, flat_quant(1));
    ASSERT_TRUE(adapt_dct_tables(ctx));
    for (int c = 0; c < 2; ++c)
        for (int m = 0; m < 64; ++m) {
            EXPECT_EQ(ctx.dct.row[c][m], IDCT_BASIS_1D[m]);
            EXPECT_EQ(ctx.dct.column[c][m], IDCT_BASIS_1D[m]);
        }
}

// Row table entry x*8+u is weighted by q(0, u), column table entry y*8+v by
// q(v, 0), both found through the zigzag order.
TEST(DctTables, WeightsComeFromFirstRowAndColumnQuantizers) {
    CodecContext ctx;
    QuantTable quant = flat_quant(99);  // inner quantizers must not matter
    for (int i = 0; i < 8; ++i) {
        quant[NATURAL_TO_ZIGZAG[i]] = static_cast<std::uint16_t>(i + 1);
        // Position 0 belongs to both the first row and the first column, so i = 0 keeps the 1 set
        // above. The row holds 1, 2, ... 8 and the column 1, 20, ... 80, so swapped tables would
        // fail.
        if (i > 0) quant[NATURAL_TO_ZIGZAG[8 * i]] = static_cast<std::uint16_t>(10 * (i + 1));
    }
    start_image(ctx, 1);
    add_component(ctx, 0, 1, 1, quant);
    ASSERT_TRUE(adapt_dct_tables(ctx));
    for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u) {
            const int row_q = u + 1;
            const int column_q = u == 0 ? 1 : 10 * (u + 1);
            EXPECT_EQ(ctx.dct.row[0][x * 8 + u], row_q * IDCT_BASIS_1D[x * 8 + u]);
            EXPECT_EQ(ctx.dct.column[0][x * 8 + u], column_q * IDCT_BASIS_1D[x * 8 + u]);
        }
}

TEST(DctTables, QuantizersFrom2048OnWeighNothing) {
    CodecContext ctx;
    QuantTable quant = flat_quant(1);
    quant[1] = 2047;   // (0, 1)
    quant[5] = 2048;   // (0, 2)
    quant[2] = 65535;  // (1, 0)
    quant[0] = 4000;   // DC
    start_image(ctx, 1);
    add_component(ctx, 0, 1, 1, quant);
    ASSERT_TRUE(adapt_dct_tables(ctx));
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(ctx.dct.row[0][x * 8 + 0], 0);
        EXPECT_EQ(ctx.dct.row[0][x * 8 + 1], 2047 * IDCT_BASIS_1D[x * 8 + 1]);
        EXPECT_EQ(ctx.dct.row[0][x * 8 + 2], 0);
        // The DC quantizer weighs entry 0 of both tables, so 4000 clears it in each.
        EXPECT_EQ(ctx.dct.column[0][x * 8 + 0], 0);
        EXPECT_EQ(ctx.dct.column[0][x * 8 + 1], 0);
        // Zigzag position 3 is (2, 0) and still holds 1, which leaves the plain basis value.
        EXPECT_EQ(ctx.dct.column[0][x * 8 + 2], IDCT_BASIS_1D[x * 8 + 2]);
    }
}
