// The bit counts and byte swap: builtins in the normal build, plain C++ in
// the portable one (tests/portable); both must give the literal answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "coder/vector16.h"
#include "common/bit_length.h"

namespace {

// Counts by testing one bit at a time from the top. x must not be zero, since the loop ends only
// at a set bit.
int literal_leading_zeros(std::uint64_t x) {
    int n = 0;
    for (std::uint64_t bit = std::uint64_t(1) << 63; (x & bit) == 0; bit >>= 1) ++n;
    return n;
}
// The same from the bottom, and again only for a nonzero x.
int literal_trailing_zeros(std::uint64_t x) {
    int n = 0;
    for (; (x & 1) == 0; x >>= 1) ++n;
    return n;
}

TEST(BitHelpers, CountsAndSwapAreTheLiteralOnes) {
    std::vector<std::uint64_t> words = {1, ~std::uint64_t(0), 0x8000000000000000u, 0x0123456789ABCDEFu};
    for (int i = 0; i < 64; ++i) {
        // Gives every word with one or two bits set; j equal to i gives the single bit.
        for (int j = 0; j <= i; ++j) words.push_back(std::uint64_t(1) << i | std::uint64_t(1) << j);
    }
    std::mt19937_64 random(5);
    // Setting bit 0 before the shift puts the lowest set bit exactly at i % 64, so the word is
    // never zero and each trailing count occurs.
    for (int i = 0; i < 2000; ++i) words.push_back((random() | 1) << (i % 64));
    for (const std::uint64_t x : words) {
        ASSERT_EQ(tessary::leading_zeros(x), literal_leading_zeros(x)) << x;
        ASSERT_EQ(tessary::trailing_zeros(x), literal_trailing_zeros(x)) << x;
        std::uint64_t swapped = 0;
        for (int b = 0; b < 8; ++b) swapped |= (x >> (8 * b) & 0xFF) << (56 - 8 * b);
        ASSERT_EQ(tessary::byte_swap(x), swapped) << x;
        // The low half can be zero although x is not, as with 1 << 40, so the zero counts are
        // skipped for it below.
        const auto low = static_cast<std::uint32_t>(x);
        if (low != 0) ASSERT_EQ(tessary::trailing_zeros(low), literal_trailing_zeros(low)) << low;
        // The literal count works on 64 bits: for 1 it gives 63, and the 32-bit answer is 31.
        if (low != 0) ASSERT_EQ(tessary::leading_zeros32(low), literal_leading_zeros(low) - 32) << low;
        // Swapping moves the low four bytes to the top half, already in reversed order.
        ASSERT_EQ(tessary::byte_swap32(low), static_cast<std::uint32_t>(swapped >> 32)) << low;
        ASSERT_EQ(tessary::vector16::bit_count(low), tessary::count_bits(low)) << low;
        // For 5 there are 61 leading zeros, giving a length of 3.
        ASSERT_EQ(tessary::bit_length(low), low == 0 ? 0 : 64 - literal_leading_zeros(low)) << low;
    }
    EXPECT_EQ(tessary::bit_length(0), 0);
}

// Entropy-coded data holds words most significant byte first, at any
// address: the loads and stores must not depend on the machine's byte order.
TEST(BitHelpers, BigEndianWordsAtAnyOffset) {
    const std::uint8_t bytes[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFF, 0x00, 0x80};
    for (std::size_t at = 0; at + 8 <= sizeof bytes; ++at) {
        std::uint64_t expected = 0;
        for (std::size_t i = 0; i < 8; ++i) expected = expected << 8 | bytes[at + i];
        EXPECT_EQ(tessary::load_be64(bytes + at), expected) << at;
        std::uint8_t out[12] = {};
        // Stores start at 1, 2 or 3, so there is always a byte before and one after the eight
        // written. The highest index checked is 11, the last of out.
        const std::size_t to = 1 + at % 3;
        tessary::store_be64(out + to, expected);
        EXPECT_EQ(0, std::memcmp(out + to, bytes + at, 8)) << at;
        // Writes over the first half of the earlier store with the low 32 bits, which are the
        // source bytes from at + 4 on.
        tessary::store_be32(out + to, static_cast<std::uint32_t>(expected));
        EXPECT_EQ(0, std::memcmp(out + to, bytes + at + 4, 4)) << at;
        EXPECT_EQ(out[0], 0) << "a store stays inside its bytes";
        EXPECT_EQ(out[to + 8], 0) << "a store stays inside its bytes";
    }
}

}  // namespace
