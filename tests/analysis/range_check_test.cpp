/*
 * Checks which coefficients check_value_range accepts, what it reports for the first one it
 * refuses, and how it widens the DC bound. Each test fills a small image through start_image,
 * add_component and coefficient, runs the check, and then reads its result together with
 * ctx.report or ctx.image.wide_dc. Coefficients and quantizers are addressed by zigzag position,
 * and the bounds apply to quantized values, so a larger quantizer means a smaller bound.
 */
#include "analysis/range_check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "analysis_test_image.h"
#include "codec/jpeg_steps.h"

using namespace tessary;
using namespace analysis_test;

namespace {

struct RangeCase {
    int quantizer;
    int position;
    int value;
    bool passes;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe a failing
// case; without it the struct would be shown as raw bytes.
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
    // Block 4 of the 3 by 2 blocks is neither first nor last, and it holds the only value set
    // here, so the outcome depends on this coefficient alone.
    coefficient(ctx, 0, 4, t.position) = static_cast<std::int16_t>(t.value);
    EXPECT_EQ(check_value_range(ctx), t.passes);
    EXPECT_EQ(ctx.report.level, t.passes ? Level::none : Level::fatal);
}

// The bounds fit a division by the quantizer that rounds up: 931 / 16 = 58.2 admits 59 at position
// 1, and 838 / 65535 still admits 1 at position 63. A quantizer of 0 admits only 0. At position 0
// the edge lies at 31743 rather than 1024, because a larger DC value widens the bound instead of
// failing.
INSTANTIATE_TEST_SUITE_P(Cases, RangeCheckBounds,
                         ::testing::Values(RangeCase{1, 0, 1024, true}, RangeCase{1, 0, -1024, true},
                                           RangeCase{1, 0, 31743, true}, RangeCase{1, 0, -31743, true},
                                           RangeCase{1, 0, 31744, false}, RangeCase{1, 0, -31744, false},
                                           RangeCase{16, 1, 59, true}, RangeCase{16, 1, -59, true},
                                           RangeCase{16, 1, 60, false}, RangeCase{16, 1, -60, false},
                                           RangeCase{0, 7, 0, true}, RangeCase{0, 7, 1, false},
                                           RangeCase{0, 7, -1, false}, RangeCase{65535, 63, 1, true},
                                           RangeCase{65535, 63, 2, false}, RangeCase{1, 63, 838, true},
                                           RangeCase{1, 63, 839, false}),
                         [](const ::testing::TestParamInfo<RangeCase>& info) {
                             const RangeCase& t = info.param;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so a minus sign is spelled out: -60 gives
                             // q16_frq1_valminus60. The names must also differ from each other,
                             // which holds as long as no case is listed twice.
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
    // 32000 lies above what the DC bound can be widened to, so it remains an error once the values
    // of component 0 are cleared.
    coefficient(ctx, 1, 0, 0) = 32000;  // later component
    coefficient(ctx, 0, 0, 9) = 2001;   // later position
    coefficient(ctx, 0, 6, 3) = -2002;  // later block
    coefficient(ctx, 0, 5, 3) = 2003;
    EXPECT_FALSE(check_value_range(ctx));
    // Position 3 comes before position 9 although the value at 9 is in an earlier block, and
    // within position 3 block 5 comes before block 6.
    EXPECT_STREQ(ctx.report.message, "value out of range error: cmp0, frq3, val 2003, max 985");
    coefficient(ctx, 0, 5, 3) = 0;
    coefficient(ctx, 0, 6, 3) = 0;
    coefficient(ctx, 0, 0, 9) = 0;
    EXPECT_FALSE(check_value_range(ctx));
    EXPECT_STREQ(ctx.report.message, "value out of range error: cmp1, frq0, val 32000, max 1024");
}

TEST(RangeCheck, ExaminesPaddingBlocks) {
    CodecContext ctx;
    start_image(ctx, 1);
    add_component(ctx, 0, 3, 3, flat_quant(2));
    // The image now covers 2 by 2 of the 3 by 3 stored blocks, which makes block 8, the last one,
    // padding. With quantizer 2 the bound is 931 / 2 rounded up, 466, so -467 is just beyond it.
    ctx.image.components[0].image_block_columns = 2;
    ctx.image.components[0].image_block_rows = 2;
    ctx.image.components[0].image_block_count = 4;
    coefficient(ctx, 0, 8, 1) = -467;
    EXPECT_FALSE(check_value_range(ctx));
    EXPECT_STREQ(ctx.report.message, "value out of range error: cmp0, frq1, val -467, max 466");
}

TEST(RangeCheck, LeavesValidCoefficientsUnchanged) {
    CodecContext ctx;
    start_image(ctx, 1);
    add_component(ctx, 0, 5, 1, flat_quant(3));
    // Puts every coefficient exactly on its bound, positive in even blocks and negative in odd
    // ones, so a bound too tight by one at any position would fail.
    for (int z = 0; z < 64; ++z)
        for (int b = 0; b < 5; ++b)
            coefficient(ctx, 0, b, z) = static_cast<std::int16_t>((b % 2 ? -1 : 1) * max_value_for(z, 3));
    const CoefficientStore before = ctx.image.coefficients[0];
    EXPECT_TRUE(check_value_range(ctx));
    for (int z = 0; z < 64; ++z) EXPECT_EQ(ctx.image.coefficients[0].planes[z], before.planes[z]);
}

// DC values beyond their bound (an encoder's drift) widen every component's
// DC bound to the largest of them, up to WIDE_DC_MAX; other values keep
// their bounds.
TEST(RangeCheck, WidensTheDcBoundToTheLargestDcBeyondIt) {
    const struct {
        const char* name;
        int q0[2];
        int dc[2];    // of block 1 of each component
        int ac_value;  // at position 1 (bound 931 with quantizer 1)
        bool passes;
        // The expected ctx.image.wide_dc: the largest magnitude among the DC values beyond their
        // own bound, or 0 if nothing was widened. In the third case 200 exceeds 1024 / 16 = 64 and
        // counts, while 900 is larger but within its component's 1024 and does not. The last case
        // keeps 300 even though the AC value then fails the check.
        int wide_dc;
        // Compared only when the check fails. In the "too wide" case -31744 prevents the widening,
        // yet the message names 300 in component 0, the first value beyond its unwidened bound.
        const char* message;
    } cases[] = {
        {"within the bounds", {8, 1}, {128, -1024}, 0, true, 0, ""},
        {"one component beyond", {8, 1}, {-3000, 5}, 0, true, 3000, ""},
        {"the other within its own", {16, 1}, {200, 900}, 0, true, 200, ""},
        {"both beyond", {8, 1}, {3000, -20000}, 0, true, 20000, ""},
        {"the largest", {1, 1}, {31743, -31743}, 0, true, 31743, ""},
        {"too wide", {8, 1}, {300, -31744}, 0, false, 0, "value out of range error: cmp0, frq0, val 300, max 128"},
        {"widened, an AC value beyond", {8, 1}, {300, 0}, 932, false, 300,
         "value out of range error: cmp1, frq1, val 932, max 931"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CodecContext ctx;
        start_image(ctx, 2);
        for (int k = 0; k < 2; ++k) {
            QuantTable quant = flat_quant(1);
            quant[0] = static_cast<std::uint16_t>(c.q0[k]);
            add_component(ctx, k, 2, 2, quant);
            coefficient(ctx, k, 1, 0) = static_cast<std::int16_t>(c.dc[k]);
        }
        coefficient(ctx, 1, 2, 1) = static_cast<std::int16_t>(c.ac_value);
        EXPECT_EQ(check_value_range(ctx), c.passes);
        EXPECT_EQ(ctx.image.wide_dc, c.wide_dc);
        if (!c.passes) EXPECT_STREQ(ctx.report.message, c.message);
    }
}
