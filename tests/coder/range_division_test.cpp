// The coder divides ranges by small totals with a reciprocal; it must agree
// with the plain division for every range the coder can hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>

#include "coder/arithmetic_coder.h"

namespace {

using tessary::coder_detail::divide_range;
using tessary::coder_detail::RECIPROCAL_TOTALS;

constexpr std::uint32_t LARGEST_RANGE = std::uint32_t(1) << 31;

void expect_exact(std::uint32_t n, std::uint32_t d) {
    ASSERT_EQ(divide_range(n, d), n / d) << n << " / " << d;
}

TEST(RangeDivision, ExactAtEveryMultipleEdgeNearTheTopForEverySmallTotal) {
    // The rounding error grows with n, so the largest quotients are the
    // hardest: try both sides of the 64 highest multiples of each total.
    for (std::uint32_t d = 1; d < RECIPROCAL_TOTALS + 8; ++d) {
        expect_exact(LARGEST_RANGE, d);
        expect_exact(LARGEST_RANGE - 1, d);
        const std::uint32_t top = LARGEST_RANGE / d;
        for (std::uint32_t q = top; q + 64 > top && q >= 1; --q) {
            expect_exact(q * d, d);
            expect_exact(q * d - 1, d);
        }
    }
}

TEST(RangeDivision, ExactOnRandomRangesOfTheCoder) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> range((std::uint32_t(1) << 29) + 1, LARGEST_RANGE);
    for (std::uint32_t d = 1; d < RECIPROCAL_TOTALS; ++d) {
        for (int i = 0; i < 256; ++i) expect_exact(range(random), d);
    }
}

TEST(RangeDivision, LargeTotalsStillDivide) {
    for (std::uint32_t d : {RECIPROCAL_TOTALS, RECIPROCAL_TOTALS + 1, 65535u, std::uint32_t(1) << 29}) {
        expect_exact(LARGEST_RANGE, d);
        expect_exact((std::uint32_t(1) << 29) + 1, d);
    }
}

}  // namespace

namespace {

using tessary::coder_detail::deferred_after;
using tessary::coder_detail::deferred_bits;
using tessary::coder_detail::low_ones;
using tessary::coder_detail::settled_bits;

// The encoder counts the deferred bits before it shifts low and high.
TEST(Renormalisation, DeferredBitsCountedBeforeTheShiftAgree) {
    std::mt19937 random(11);
    std::uniform_int_distribution<std::uint32_t> value(0, tessary::coder_limits::TOP);
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t low = value(random), high = value(random);
        if (i % 4 == 0) high = low ^ (value(random) >> (value(random) % 31));  // long common prefixes
        if (low > high) std::swap(low, high);
        const int k = settled_bits(low, high);
        const std::uint32_t shifted_low = (low << k) & tessary::coder_limits::TOP;
        const std::uint32_t shifted_high = ((high << k) | low_ones(k)) & tessary::coder_limits::TOP;
        ASSERT_EQ(deferred_after(low & ~high, k), deferred_bits(shifted_low, shifted_high)) << low << " " << high;
    }
}

}  // namespace
