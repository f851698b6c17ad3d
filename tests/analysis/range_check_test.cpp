/*
 * Checks that check_value_range admits a coefficient up to the bound for its position and
 * quantizer and refuses one step beyond. The tests set coefficients in a hand-built image, run the
 * check, then look at its result, the report or the coefficients. A parameterized suite covers the
 * bounds; separate tests cover the message, the search order, blocks outside the image and that
 * valid data stays unchanged.
 */
#include "analysis/range_check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "analysis_test_image.h"

using namespace tessary;
using namespace analysis_test;

namespace {

struct RangeCase {
    int quantizer;
    int position;
    int value;
    bool passes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RangeCase; failures then show the fields instead of raw bytes.
void PrintTo(const RangeCase& t, std::ostream* os) {
    *os << "q " << t.quantizer << ", frq " << t.position << ", val " << t.value;
}

class RangeCheckBounds : public ::testing::TestWithParam<RangeCase> {};

}  // namespace

TEST_P(RangeCheckBounds, AdmitsExactlyTheBound) {
    CodecContext ctx;
    const RangeCase& t = GetParam();
    QuantTable quant = flat_quant(1);
    quant[t.position] = static_cast<std::uint16_t>(t.quantizer);
    start_image(ctx, 1);
    add_component(ctx, 0, 3, 2, quant);
    coefficient(ctx, 0, 4, t.position) = static_cast<std::int16_t>(t.value);
    EXPECT_EQ(check_value_range(ctx), t.passes);
    // A refusal must also raise the report to level 2, while a pass leaves it at 0.
    EXPECT_EQ(ctx.report.level, t.passes ? 0 : 2);
}

// Cases sit on a bound and one step past it: quantizer 16 at position 1 admits 59 but not 60.
// Quantizer 0 admits only 0, while 65535 still admits 1.
INSTANTIATE_TEST_SUITE_P(Cases, RangeCheckBounds,
                         ::testing::Values(RangeCase{1, 0, 1024, true}, RangeCase{1, 0, -1024, true},
                                           RangeCase{1, 0, 1025, false}, RangeCase{1, 0, -1025, false},
                                           RangeCase{16, 1, 59, true}, RangeCase{16, 1, -59, true},
                                           RangeCase{16, 1, 60, false}, RangeCase{16, 1, -60, false},
                                           RangeCase{0, 7, 0, true}, RangeCase{0, 7, 1, false},
                                           RangeCase{0, 7, -1, false}, RangeCase{65535, 63, 1, true},
                                           RangeCase{65535, 63, 2, false}, RangeCase{1, 63, 838, true},
                                           RangeCase{1, 63, 839, false}),
                         [](const ::testing::TestParamInfo<RangeCase>& info) {
                             const RangeCase& t = info.param;
                             // Test names may hold only letters, digits and underscores, so a
                             // minus sign is spelled out: -60 at quantizer 16 gives
                             // q16_frq1_valminus60.
                             return "q" + std::to_string(t.quantizer) + "_frq" + std::to_string(t.position) + "_val" +
                                    (t.value < 0 ? "minus" + std::to_string(-t.value) : std::to_string(t.value));
                         });

TEST(RangeCheck, ReportsValueAndBound) {
    CodecContext ctx;
    QuantTable quant = flat_quant(1);
    quant[1] = 16;
    start_image(ctx, 1);
    add_component(ctx, 0, 2, 2, quant);
    coefficient(ctx, 0, 3, 1) = 60;
    EXPECT_FALSE(check_value_range(ctx));
    EXPECT_STREQ(ctx.report.message, "value out of range error: cmp0, frq1, val 60, max 59");
    EXPECT_EQ(ctx.report.code, ErrorCode::unsupported_jpeg);
}

// Component first, then position, then block decides which value is reported.
TEST(RangeCheck, ReportsTheFirstValueInComponentPositionBlockOrder) {
    CodecContext ctx;
    start_image(ctx, 2);
    add_component(ctx, 0, 4, 2, flat_quant(1));
    add_component(ctx, 1, 4, 2, flat_quant(1));
    // The four magnitudes differ, so the reported value tells which coefficient was found first.
    coefficient(ctx, 1, 0, 0) = 2000;   // later component
    coefficient(ctx, 0, 0, 9) = 2001;   // later position
    coefficient(ctx, 0, 6, 3) = -2002;  // later block
    coefficient(ctx, 0, 5, 3) = 2003;
    EXPECT_FALSE(check_value_range(ctx));
    EXPECT_STREQ(ctx.report.message, "value out of range error: cmp0, frq3, val 2003, max 985");
    coefficient(ctx, 0, 5, 3) = 0;
    coefficient(ctx, 0, 6, 3) = 0;
    coefficient(ctx, 0, 0, 9) = 0;
    // The report is not cleared in between, so this second failure must replace the earlier
    // message.
    EXPECT_FALSE(check_value_range(ctx));
    EXPECT_STREQ(ctx.report.message, "value out of range error: cmp1, frq0, val 2000, max 1024");
}

TEST(RangeCheck, ExaminesPaddingBlocks) {
    CodecContext ctx;
    start_image(ctx, 1);
    add_component(ctx, 0, 3, 3, flat_quant(2));
    ctx.image.components[0].image_block_columns = 2;
    ctx.image.components[0].image_block_rows = 2;
    ctx.image.components[0].image_block_count = 4;
    // Block 8 is the last of the 3 x 3 grid and lies outside the 2 x 2 image area; -513 is one
    // step past the bound of 512.
    coefficient(ctx, 0, 8, 0) = -513;
    EXPECT_FALSE(check_value_range(ctx));
    EXPECT_STREQ(ctx.report.message, "value out of range error: cmp0, frq0, val -513, max 512");
}

TEST(RangeCheck, LeavesValidCoefficientsUnchanged) {
    CodecContext ctx;
    start_image(ctx, 1);
    add_component(ctx, 0, 5, 1, flat_quant(3));
    for (int z = 0; z < 64; ++z)
        for (int b = 0; b < 5; ++b)
            coefficient(ctx, 0, b, z) = static_cast<std::int16_t>((b % 2 ? -1 : 1) * max_value_for(z, 3));
    const CoefficientStore before = ctx.image.coefficients[0];
    EXPECT_TRUE(check_value_range(ctx));
    for (int z = 0; z < 64; ++z) EXPECT_EQ(ctx.image.coefficients[0].planes[z], before.planes[z]);
}
