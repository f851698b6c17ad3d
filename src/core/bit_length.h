#pragma once
#include <cstdint>

namespace tessary {

// Number of binary digits of m: 0 for 0, 1 for 1, 2 for 2..3, ...
// Without a branch: whether a value is 0 is as unpredictable as the data.
// 2m + 1 has one digit more than m and is never 0.
inline int bit_length(std::uint32_t m) { return 63 - __builtin_clzll(2 * std::uint64_t(m) + 1); }

// Set bits of a word, without the library call that __builtin_popcountll
// becomes on processors not known to count them.
inline int count_bits(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

}  // namespace tessary
