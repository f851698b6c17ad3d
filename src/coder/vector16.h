// The operations the small symbol models need on sixteen byte counts and on
// their nodes of sixteen 16-bit sums, as SSE2 instructions (every x86-64 has
// them) or as plain loops.
#pragma once
#include <cstdint>
#include <cstring>

#include "common/bit_length.h"

#if defined(__SSE2__) && !defined(TESSARY_PORTABLE)
#include <emmintrin.h>
#endif

namespace tessary {
namespace vector16 {

// Byte masks: BELOW[n] has 0xFF in bytes 0 .. n - 1.
struct BelowMasks {
    alignas(16) std::uint8_t m[17][16];
    constexpr BelowMasks() : m() {
        for (int n = 0; n <= 16; ++n)
            for (int i = 0; i < 16; ++i) m[n][i] = i < n ? 0xFF : 0;
    }
};
inline constexpr BelowMasks BELOW{};

// Bits set in x: the popcnt instruction in the coder's dispatched functions,
// a library call elsewhere.
#if defined(__GNUC__) && !defined(TESSARY_PORTABLE)
inline int bit_count(std::uint32_t x) { return __builtin_popcount(x); }
#else
inline int bit_count(std::uint32_t x) { return count_bits(x); }
#endif

// Nodes of sixteen 16-bit words: words 0 .. 13 rising sums (word 0 is 0),
// words 14 and 15 held apart (see SymbolModel).
constexpr int SUM_WORDS = 14;

// Words to add to a node's sums when symbol s is counted: 1 in words s + 1 .. 13.
struct Increments {
    alignas(16) std::uint16_t w[SUM_WORDS - 1][16];
    constexpr Increments() : w() {
        for (int s = 0; s < SUM_WORDS - 1; ++s)
            for (int j = s + 1; j < SUM_WORDS; ++j) w[s][j] = 1;
    }
};
inline constexpr Increments INCREMENTS{};

// Written as a loop, so that each compiled version adds the words with the
// widest vectors it has.
inline void add_increments(std::uint16_t* __restrict v, int s) {
    const std::uint16_t* add = INCREMENTS.w[s];
    for (int j = 0; j < 16; ++j) v[j] = static_cast<std::uint16_t>(v[j] + add[j]);
}

#if defined(__SSE2__) && !defined(TESSARY_PORTABLE)

// Counts symbol s in a node of sixteen words: adds the increments of s and
// sets words 14 and 15 to `word14` and `word15`. The node goes back in two
// whole vectors: a narrow store just before the node's next vector load
// would keep that load from taking the data from the store, and stall it.
// REQUIRES: v 16-byte aligned.
inline void count_in_node(std::uint16_t* v, int s, std::uint16_t word14, std::uint16_t word15) {
    __m128i* p = reinterpret_cast<__m128i*>(v);
    const __m128i* add = reinterpret_cast<const __m128i*>(INCREMENTS.w[s]);
    const __m128i low = _mm_add_epi16(_mm_load_si128(p), _mm_load_si128(add));
    const __m128i high = _mm_add_epi16(_mm_load_si128(p + 1), _mm_load_si128(add + 1));
    _mm_store_si128(p, low);
    _mm_store_si128(p + 1, _mm_insert_epi16(_mm_insert_epi16(high, word14, 6), word15, 7));
}

struct Bytes16 {
    __m128i v;
};

// REQUIRES: p 16-byte aligned.
inline Bytes16 load(const std::uint8_t* p) { return {_mm_load_si128(reinterpret_cast<const __m128i*>(p))}; }
inline Bytes16 load_unaligned(const std::uint8_t* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}
// 0xFF in byte i where bit i of `bits` is clear.
inline Bytes16 clear_bits_mask(std::uint32_t bits) {
    const __m128i select = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i spread = _mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(bits & 0xFF)),
                                              _mm_set1_epi8(static_cast<char>((bits >> 8) & 0xFF)));
    return {_mm_cmpeq_epi8(_mm_and_si128(spread, select), _mm_setzero_si128())};
}
inline Bytes16 below_mask(int n) { return load(BELOW.m[n]); }
inline Bytes16 operator&(Bytes16 a, Bytes16 b) { return {_mm_and_si128(a.v, b.v)}; }

inline std::uint32_t byte_sum(Bytes16 a) {
    const __m128i s = _mm_sad_epu8(a.v, _mm_setzero_si128());
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4));
}
// 0xFF in the bytes that are 0.
inline Bytes16 zero_bytes(Bytes16 a) { return {_mm_cmpeq_epi8(a.v, _mm_setzero_si128())}; }
// Bit i set when byte i has its top bit set (the masks above).
inline std::uint32_t byte_bits(Bytes16 a) { return static_cast<std::uint32_t>(_mm_movemask_epi8(a.v)); }
// Bit i set when byte i is not 0.
inline std::uint32_t nonzero_bits(Bytes16 a) { return ~byte_bits(zero_bytes(a)) & 0xFFFF; }

// The first i with a[0] + .. + a[i] > x (15 if there is none).
inline int first_prefix_above(Bytes16 a, std::uint32_t x) {
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_unpacklo_epi8(a.v, zero);  // bytes 0..7 as 16-bit lanes
    __m128i hi = _mm_unpackhi_epi8(a.v, zero);
    lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 2));
    hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 2));
    lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 4));
    hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 4));
    lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 8));
    hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 8));
    // The high half continues from the low half's total (lane 7).
    const __m128i carry = _mm_shuffle_epi32(_mm_shufflehi_epi16(lo, 0xFF), 0xFF);
    hi = _mm_add_epi16(hi, carry);
    // Sums stay below 16 * 255, so the signed comparison is exact.
    const __m128i limit = _mm_set1_epi16(static_cast<short>(x));
    const __m128i above = _mm_packs_epi16(_mm_cmpgt_epi16(lo, limit), _mm_cmpgt_epi16(hi, limit));
    return trailing_zeros(static_cast<std::uint32_t>(_mm_movemask_epi8(above)) | 0x8000u);  // 15 for none
}

// The counts of a node (see SUM_WORDS) themselves, as bytes 0 .. 12 (13 .. 15 are 0).
// REQUIRES: v 16-byte aligned.
inline Bytes16 counts_of(const std::uint16_t* v) {
    const __m128i* p = reinterpret_cast<const __m128i*>(v);
    const __m128i a = _mm_load_si128(p), b = _mm_load_si128(p + 1);
    const __m128i next_a = _mm_or_si128(_mm_srli_si128(a, 2), _mm_slli_si128(b, 14));  // words 1 .. 8
    const __m128i next_b = _mm_srli_si128(b, 2);                                       // words 9 .. 15, 0
    const __m128i counts = _mm_packus_epi16(_mm_sub_epi16(next_a, a), _mm_sub_epi16(next_b, b));
    return Bytes16{counts} & below_mask(SUM_WORDS - 1);
}

#else

inline void count_in_node(std::uint16_t* v, int s, std::uint16_t word14, std::uint16_t word15) {
    add_increments(v, s);
    v[14] = word14;
    v[15] = word15;
}

struct Bytes16 {
    std::uint8_t b[16];
};

inline Bytes16 load(const std::uint8_t* p) {
    Bytes16 a;
    std::memcpy(a.b, p, 16);
    return a;
}
inline Bytes16 load_unaligned(const std::uint8_t* p) { return load(p); }
inline Bytes16 clear_bits_mask(std::uint32_t bits) {
    Bytes16 a;
    for (int i = 0; i < 16; ++i) a.b[i] = (bits >> i & 1) != 0 ? 0 : 0xFF;
    return a;
}
inline Bytes16 below_mask(int n) { return load(BELOW.m[n]); }
inline Bytes16 operator&(Bytes16 a, Bytes16 b) {
    for (int i = 0; i < 16; ++i) a.b[i] &= b.b[i];
    return a;
}
inline std::uint32_t byte_sum(Bytes16 a) {
    std::uint32_t s = 0;
    for (int i = 0; i < 16; ++i) s += a.b[i];
    return s;
}
inline Bytes16 zero_bytes(Bytes16 a) {
    for (int i = 0; i < 16; ++i) a.b[i] = a.b[i] == 0 ? 0xFF : 0;
    return a;
}
inline std::uint32_t byte_bits(Bytes16 a) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= std::uint32_t(a.b[i] >> 7) << i;
    return bits;
}
inline std::uint32_t nonzero_bits(Bytes16 a) { return ~byte_bits(zero_bytes(a)) & 0xFFFF; }
inline int first_prefix_above(Bytes16 a, std::uint32_t x) {
    std::uint32_t s = 0;
    for (int i = 0; i < 16; ++i) {
        s += a.b[i];
        if (s > x) return i;
    }
    return 15;
}
inline Bytes16 counts_of(const std::uint16_t* v) {
    Bytes16 a{};
    for (int j = 0; j < SUM_WORDS - 1; ++j) a.b[j] = static_cast<std::uint8_t>(v[j + 1] - v[j]);
    return a;
}

#endif

}  // namespace vector16
}  // namespace tessary
