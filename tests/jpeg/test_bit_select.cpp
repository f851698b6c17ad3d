// The word tricks of the scan coders against plain loops over the bits: the
// refinement decoder places a new value with nth_set_bit, and a wrong answer
// would move coefficients without any other test noticing on most images.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "jpeg/scan_walk.h"

using namespace tessary;

namespace {

int nth_set_bit_by_loop(std::uint64_t x, int n) {
    for (int bit = 0; bit < 64; ++bit)
        if ((x >> bit & 1) && n-- == 0) return bit;
    return -1;
}

int count_by_loop(std::uint64_t x) {
    int count = 0;
    for (; x != 0; x >>= 1) count += static_cast<int>(x & 1);
    return count;
}

std::vector<std::uint64_t> sample_words() {
    std::vector<std::uint64_t> words = {0, ~std::uint64_t{0}, 1, std::uint64_t{1} << 63, 0x8000000000000001u,
                                        0x00000000FFFFFFFFu, 0xFFFFFFFF00000000u, 0x0101010101010101u,
                                        0x8080808080808080u, 0xFF00FF00FF00FF00u, 0x00FF000000000000u};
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

TEST(BitSelect, NthSetBitMatchesALoopForEveryRankUpToPastTheLastBit) {
    for (const std::uint64_t w : sample_words())
        for (int n = 0; n <= 63; ++n) ASSERT_EQ(nth_set_bit(w, n), nth_set_bit_by_loop(w, n)) << std::hex << w << " n " << n;
}

TEST(BitSelect, CountBitsMatchesALoop) {
    for (const std::uint64_t w : sample_words()) ASSERT_EQ(count_bits(w), count_by_loop(w)) << std::hex << w;
}
