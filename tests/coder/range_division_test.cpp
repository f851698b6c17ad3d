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

using tessary::coder_detail::renormalisation_shift;

// Shifts of the bit-at-a-time renormalisation of [low, high] in the 31-bit window.
int literal_shifts(std::uint32_t low, std::uint32_t high) {
    int shifts = 0;
    for (;;) {
        if (high < 0x40000000 || low >= 0x40000000) {
            low &= 0x3FFFFFFF;
            high &= 0x3FFFFFFF;
        } else if (low >= 0x20000000 && high < 0x60000000) {
            low -= 0x20000000;
            high -= 0x20000000;
        } else {
            return shifts;
        }
        low = 2 * low;
        high = 2 * high + 1;
        ++shifts;
    }
}

// The coder keeps the low end as a plain number: after `deferred` deferred
// bits the window value v stands for prefix * 2^(31 + deferred) + v +
// (2^deferred - 1) * 2^30. The shift must come out the same from the plain
// numbers, whole (encoder) or cut to their lowest 32 bits (decoder).
TEST(Renormalisation, ShiftOfThePlainNumbersIsTheBitAtATimeOne) {
    std::mt19937_64 random(11);
    for (int i = 0; i < 400000; ++i) {
        const int deferred = static_cast<int>(random() % 24);
        std::uint32_t low = static_cast<std::uint32_t>(random()) & 0x7FFFFFFF;
        std::uint32_t high = static_cast<std::uint32_t>(random()) & 0x7FFFFFFF;
        if (i % 4 == 0) high = low ^ (static_cast<std::uint32_t>(random()) >> (random() % 32) & 0x7FFFFFFF);
        if (i % 8 == 1) high = low + static_cast<std::uint32_t>(random() % 64);  // tiny ranges
        if (i % 16 == 3) high = low;  // a range of 1: every bit settles
        if (low > high) std::swap(low, high);
        if (high > 0x7FFFFFFF) continue;
        const std::uint64_t prefix = random() & ((std::uint64_t(1) << (32 - deferred)) - 1);
        const std::uint64_t plain =
            (prefix << (31 + deferred)) + low + (((std::uint64_t(1) << deferred) - 1) << 30);
        const std::uint64_t plain_high = plain + (high - low);
        const int expected = literal_shifts(low, high);
        ASSERT_EQ(renormalisation_shift(plain, plain_high), expected) << low << " " << high << " " << deferred;
        const std::uint32_t cut = static_cast<std::uint32_t>(plain);
        ASSERT_EQ(renormalisation_shift(cut, std::uint64_t(cut) + (high - low)), expected) << low << " " << high;
    }
}

}  // namespace
