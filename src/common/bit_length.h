#pragma once
#include <cstdint>
#include <cstring>

namespace tessary {

// Counts and byte order through the compiler's builtins, which become one
// instruction; TESSARY_PORTABLE builds take the plain C++ below them, which
// gives the same results. Forced inline: the coding loops compile exactly as
// with the builtins written in place.
#if defined(__GNUC__) && !defined(TESSARY_PORTABLE)
#define TESSARY_BIT_HELPER __attribute__((always_inline)) inline
// REQUIRES: x != 0.
TESSARY_BIT_HELPER int leading_zeros(std::uint64_t x) { return __builtin_clzll(x); }
// REQUIRES: x != 0. Apart from leading_zeros: a 32-bit argument there counts 64 bits.
TESSARY_BIT_HELPER int leading_zeros32(std::uint32_t x) { return __builtin_clz(x); }
// REQUIRES: x != 0.
TESSARY_BIT_HELPER int trailing_zeros(std::uint64_t x) { return __builtin_ctzll(x); }
TESSARY_BIT_HELPER int trailing_zeros(std::uint32_t x) { return __builtin_ctz(x); }
TESSARY_BIT_HELPER std::uint64_t byte_swap(std::uint64_t x) { return __builtin_bswap64(x); }
TESSARY_BIT_HELPER std::uint32_t byte_swap32(std::uint32_t x) { return __builtin_bswap32(x); }
#else
#define TESSARY_BIT_HELPER inline
inline int leading_zeros(std::uint64_t x) {
    int n = 0;
    for (int step = 32; step > 0; step >>= 1) {
        if ((x >> (64 - step)) == 0) {
            n += step;
            x <<= step;
        }
    }
    return n;
}
inline int leading_zeros32(std::uint32_t x) { return leading_zeros(x) - 32; }
inline int trailing_zeros(std::uint64_t x) { return 63 - leading_zeros(x & (~x + 1)); }
inline int trailing_zeros(std::uint32_t x) { return trailing_zeros(std::uint64_t(x)); }
inline std::uint64_t byte_swap(std::uint64_t x) {
    std::uint64_t r = 0;
    for (int i = 0; i < 8; ++i, x >>= 8) r = r << 8 | (x & 0xFF);
    return r;
}
inline std::uint32_t byte_swap32(std::uint32_t x) { return static_cast<std::uint32_t>(byte_swap(x) >> 32); }
#endif

// Words stored most significant byte first, as entropy-coded data holds
// them: one unaligned access and a swap where the byte order is known to be
// little-endian, none where it is known to be big-endian, byte by byte where
// it is not known (a compiler without __BYTE_ORDER__, or a portable build).
#if !defined(TESSARY_PORTABLE) && defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define TESSARY_WORD_ORDER_SWAP 1
#elif !defined(TESSARY_PORTABLE) && defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define TESSARY_WORD_ORDER_SWAP 0
#endif

#ifdef TESSARY_WORD_ORDER_SWAP
TESSARY_BIT_HELPER std::uint64_t load_be64(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return TESSARY_WORD_ORDER_SWAP ? byte_swap(word) : word;
}
TESSARY_BIT_HELPER void store_be64(std::uint8_t* p, std::uint64_t word) {
    if (TESSARY_WORD_ORDER_SWAP) word = byte_swap(word);
    std::memcpy(p, &word, 8);
}
TESSARY_BIT_HELPER void store_be32(std::uint8_t* p, std::uint32_t word) {
    if (TESSARY_WORD_ORDER_SWAP) word = byte_swap32(word);
    std::memcpy(p, &word, 4);
}
#else
inline std::uint64_t load_be64(const std::uint8_t* p) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | p[i];
    return word;
}
inline void store_be64(std::uint8_t* p, std::uint64_t word) {
    for (int i = 7; i >= 0; --i, word >>= 8) p[i] = static_cast<std::uint8_t>(word);
}
inline void store_be32(std::uint8_t* p, std::uint32_t word) {
    for (int i = 3; i >= 0; --i, word >>= 8) p[i] = static_cast<std::uint8_t>(word);
}
#endif
#undef TESSARY_WORD_ORDER_SWAP
#undef TESSARY_BIT_HELPER

// Number of binary digits of m: 0 for 0, 1 for 1, 2 for 2..3, ...
// Without a branch: whether a value is 0 is as unpredictable as the data.
// 2m + 1 has one digit more than m and is never 0.
inline int bit_length(std::uint32_t m) { return 63 - leading_zeros(2 * std::uint64_t(m) + 1); }

// Set bits of a word, without the library call that __builtin_popcountll
// becomes on processors not known to count them.
inline int count_bits(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

}  // namespace tessary
