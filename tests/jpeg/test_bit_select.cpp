// The word tricks of the scan coders against plain loops over the bits: the
// refinement coders place new values through the list of a block's zeros and
// move correction bits between the data and masks of positions a byte or a
// nibble at a time, and a wrong answer would move coefficients or bits
// without any other test noticing on most images.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "jpeg/bit_reader.h"
#include "jpeg/refinement_bits.h"
#include "jpeg/scan_walk.h"

using namespace tessary;

namespace {

int count_by_loop(std::uint64_t x) {
    int count = 0;
    for (; x != 0; x >>= 1) count += static_cast<int>(x & 1);
    return count;
}

// The n bits of field on the set bits of positions, the top bit on the lowest.
std::uint64_t spread_by_loop(std::uint64_t field, std::uint64_t positions, int n) {
    std::uint64_t set = 0;
    for (int bit = 0, i = 0; bit < 64; ++bit)
        if (positions >> bit & 1) set |= (field >> (n - 1 - i++) & 1) << bit;
    return set;
}

std::vector<std::uint64_t> sample_words() {
    std::vector<std::uint64_t> words = {0, ~std::uint64_t{0}, 1, std::uint64_t{1} << 63, 0x8000000000000001u,
                                        0x00000000FFFFFFFFu, 0xFFFFFFFF00000000u, 0x0101010101010101u,
                                        0x8080808080808080u, 0xFF00FF00FF00FF00u, 0x00FF000000000000u,
                                        0xFFFFFFFFFFFFFFFEu, 0x7FFFFFFFFFFFFFFFu};
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t w = random();
        if (i % 3 == 1) w &= random();  // sparse words, as bands with few zeros left
        if (i % 3 == 2) w |= random();
        words.push_back(w);
    }
    return words;
}

}  // namespace

TEST(BitSelect, CountBitsMatchesALoop) {
    for (const std::uint64_t w : sample_words()) ASSERT_EQ(count_bits(w), count_by_loop(w)) << std::hex << w;
}

TEST(BitSelect, ListPositionsGivesTheSetBitsInRisingOrder) {
    for (const std::uint64_t w : sample_words()) {
        std::uint8_t list[64 + 8];
        const int count = list_positions(w, list);
        std::vector<int> expected;
        for (int bit = 0; bit < 64; ++bit)
            if (w >> bit & 1) expected.push_back(bit);
        ASSERT_EQ(count, static_cast<int>(expected.size())) << std::hex << w;
        for (int i = 0; i < count; ++i) ASSERT_EQ(list[i], expected[i]) << std::hex << w << " entry " << i;
    }
}

TEST(RefinementBits, FieldsSpreadOnTheirPositionsAndGatherBack) {
    std::mt19937_64 random(3);
    for (const std::uint64_t positions : sample_words()) {
        const int n = count_bits(positions);
        const std::uint64_t field = n == 0 ? 0 : random() >> (64 - n);
        const std::uint64_t set = spread_field(field, positions, n);
        ASSERT_EQ(set, spread_by_loop(field, positions, n)) << std::hex << positions;
        // Other bits of the word gathered from must not leak in.
        ASSERT_EQ(gather_field(set | (random() & ~positions), positions), field) << std::hex << positions;
    }
}

TEST(RefinementBits, LongFieldsReadLikeSingleBits) {
    std::vector<std::uint8_t> data(40);
    std::mt19937 random(9);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    BitReader whole(data.data(), data.size());
    BitReader bits(data.data(), data.size());
    for (const int n : {0, 1, 33, 63, 32, 0, 47, 20, 63, 63}) {  // the last runs past the end
        std::uint64_t expected = 0;
        for (int i = 0; i < n; ++i) expected = expected << 1 | bits.read_bits(1);
        ASSERT_EQ(read_long_field(whole, n), expected) << n;
        ASSERT_EQ(whole.bits_consumed(), bits.bits_consumed());
    }
    EXPECT_EQ(whole.overrun_bits(), bits.overrun_bits());
}

// A bit raises the magnitude of a value by 2^shift, in 16-bit two's complement.
TEST(RefinementBits, AddToMagnitudesWrapsLikeTheScalarRule) {
    const std::int16_t samples[] = {1, -1, 2, -2, 255, -256, 16384, -16384, 32767, -32768, 12345, -12345};
    std::mt19937_64 random(4);
    for (int shift = 0; shift <= 15; ++shift) {
        std::int16_t values[64];
        for (int k = 0; k < 64; ++k) values[k] = samples[(k + shift) % 12];
        std::int16_t expected[64];
        const std::uint64_t positions = random();
        for (int k = 0; k < 64; ++k) {
            const int v = values[k];
            const int sign = v < 0 ? -1 : 0;
            expected[k] = (positions >> k & 1) ? wrap16(v + (((1 << shift) ^ sign) - sign)) : values[k];
        }
        add_to_magnitudes(values, positions, shift);
        for (int k = 0; k < 64; ++k) ASSERT_EQ(values[k], expected[k]) << "shift " << shift << " position " << k;
    }
}

TEST(RefinementBits, MasksTellFirstBitOddAndSign) {
    std::mt19937 random(6);
    std::mt19937_64 random64(6);
    for (int trial = 0; trial < 200; ++trial) {
        const int shift = trial % 16;
        std::int16_t values[64];
        for (int k = 0; k < 64; ++k) {
            const int kind = static_cast<int>(random() % 4);
            const int small = static_cast<int>(random() % 4 + 1) << shift;  // magnitudes 1..4 after the shift
            const int value = kind == 0 ? static_cast<int>(random() % 65536) - 32768
                              : kind == 1 ? (random() % 2 ? small : -small)
                              : kind == 2 ? -32768
                                          : 0;
            values[k] = static_cast<std::int16_t>(value);
        }
        // The positions asked about: all of them, or those of a sparse block.
        const std::uint64_t within = trial % 2 ? ~std::uint64_t{0} : random64() & random64();
        const RefinementMasks masks = refinement_masks(values, shift, within);
        for (int k = 0; k < 64; ++k) {
            if (!(within >> k & 1)) continue;
            const int c = values[k];
            const int magnitude = (c < 0 ? -c : c) >> shift;
            ASSERT_EQ(masks.first_bit >> k & 1, static_cast<std::uint64_t>(magnitude == 1)) << c << " >> " << shift;
            ASSERT_EQ(masks.odd >> k & 1, static_cast<std::uint64_t>(magnitude & 1)) << c << " >> " << shift;
            ASSERT_EQ(masks.positive >> k & 1, static_cast<std::uint64_t>(c > 0)) << c;
        }
    }
}
