// Correction bits of AC refinement, a block at a time: the bits of a run of
// positions come one after another in the data, so they are moved between
// the data and a mask of positions a byte of positions per step instead of
// one position per step, and the mask is applied to the block's 64
// coefficients (side by side) at once.
#pragma once
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(TESSARY_PORTABLE)
#include <emmintrin.h>
#endif

#include "common/bit_length.h"
#include "common/dispatch.h"
#include "jpeg/bit_reader.h"
#include "jpeg/scan_walk.h"

namespace tessary {

namespace detail {

// For each byte m of positions, the bytes that place the count(m) bits of a
// field on the set bits of m, the field's top bit on the lowest one: entry
// offset[m] + field. All bytes with all their fields: 3^8 entries.
struct ByteDeposit {
    std::uint16_t offset[256] = {};
    std::uint8_t count[256] = {};
    std::uint8_t spread[6561] = {};
    constexpr ByteDeposit() {
        int next = 0;
        for (int m = 0; m < 256; ++m) {
            int n = 0;
            for (int bit = 0; bit < 8; ++bit) n += m >> bit & 1;
            offset[m] = static_cast<std::uint16_t>(next);
            count[m] = static_cast<std::uint8_t>(n);
            for (int field = 0; field < 1 << n; ++field) {
                int placed = 0;
                for (int bit = 0, i = 0; bit < 8; ++bit)
                    if (m >> bit & 1) placed |= (field >> (n - 1 - i++) & 1) << bit;
                spread[next + field] = static_cast<std::uint8_t>(placed);
            }
            next += 1 << n;
        }
    }
};
inline constexpr ByteDeposit BYTE_DEPOSIT{};

// Entry [m][v]: the bits of the nibble v on the set bits of the nibble m,
// lowest position first (as the most significant bit); count[m] of them.
struct NibbleGather {
    std::uint8_t bits[16][16] = {};
    std::uint8_t count[16] = {};
    constexpr NibbleGather() {
        for (int m = 0; m < 16; ++m) {
            for (int bit = 0; bit < 4; ++bit) count[m] = static_cast<std::uint8_t>(count[m] + (m >> bit & 1));
            for (int v = 0; v < 16; ++v) {
                int gathered = 0;
                for (int bit = 0; bit < 4; ++bit)
                    if (m >> bit & 1) gathered = gathered << 1 | (v >> bit & 1);
                bits[m][v] = static_cast<std::uint8_t>(gathered);
            }
        }
    }
};
inline constexpr NibbleGather NIBBLE_GATHER{};

}  // namespace detail

// Writes the set bits of `positions` to `list` in rising order, a byte of
// positions per step; `list` needs room for 64 + 8 entries.
// @return their number.
TESSARY_INLINE_BODY int list_positions(std::uint64_t positions, std::uint8_t* list) {
    int count = 0;
    for (int group = 0; group < 8; ++group) {
        const unsigned m = (positions >> (8 * group)) & 0xFF;
        std::uint64_t eight;
        std::memcpy(&eight, detail::BYTE_SELECT.position[m], 8);
        eight += 0x0101010101010101u * static_cast<std::uint64_t>(8 * group);  // no byte carries: below 64
        std::memcpy(list + count, &eight, 8);
        count += detail::BYTE_DEPOSIT.count[m];
    }
    return count;
}

// Up to 63 bits from the reader, most significant first.
TESSARY_INLINE_BODY std::uint64_t read_long_field(BitReader& reader, int n) {
    if (n <= 32) return reader.read_field(n);
    const std::uint64_t high = reader.read_bits(n - 32);
    return high << 32 | reader.read_bits(32);
}

// Places the n bits of `field`, one for each of the n set bits of
// `positions`, on those positions, the top bit on the lowest position.
// @return the positions that got a 1.
TESSARY_INLINE_BODY std::uint64_t spread_field(std::uint64_t field, std::uint64_t positions, int n) {
    if (n == 0) return 0;
    const auto& table = detail::BYTE_DEPOSIT;
    std::uint64_t window = field << (64 - n);  // the next bit on top
    std::uint64_t set = 0;
    const int last = (63 - leading_zeros(positions)) >> 3;
    for (int group = trailing_zeros(positions) >> 3; group <= last; ++group) {
        const unsigned m = (positions >> (8 * group)) & 0xFF;
        const int count = table.count[m];
        const auto bits = static_cast<unsigned>((window >> 1) >> (63 - count));  // 0 when count is 0
        set |= std::uint64_t{table.spread[table.offset[m] + bits]} << (8 * group);
        window <<= count;
    }
    return set;
}

// The bits of `values` on the set bits of `positions`, right-aligned with
// the lowest position's bit the most significant.
TESSARY_INLINE_BODY std::uint64_t gather_field(std::uint64_t values, std::uint64_t positions) {
    if (positions == 0) return 0;
    const auto& table = detail::NIBBLE_GATHER;
    std::uint64_t field = 0;
    const int last = (63 - leading_zeros(positions)) >> 2;
    for (int nibble = trailing_zeros(positions) >> 2; nibble <= last; ++nibble) {
        const unsigned m = (positions >> (4 * nibble)) & 15;
        field = field << table.count[m] | table.bits[m][(values >> (4 * nibble)) & 15];
    }
    return field;
}

// What a refinement scan with point transform `shift` codes of a block's
// coefficients, as masks of positions: magnitude >> shift is 1 (the value
// becomes non-zero in this scan), is odd (the correction bit), and the
// value is above 0.
struct RefinementMasks {
    std::uint64_t first_bit = 0;
    std::uint64_t odd = 0;
    std::uint64_t positive = 0;
};

// Only the sixteens of positions that `within` touches are looked at.
TESSARY_INLINE_BODY RefinementMasks refinement_masks(const std::int16_t* values, int shift,
                                                     std::uint64_t within) {
    RefinementMasks masks;
    if (within == 0) return masks;
    const int from = trailing_zeros(within) & ~15;
    const int to = 63 - leading_zeros(within);
#if defined(__SSE2__) && !defined(TESSARY_PORTABLE)
    const __m128i one = _mm_set1_epi16(1);
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (int half = from; half <= to; half += 16) {  // sixteen positions a step
        __m128i first_bit[2], odd[2], positive[2];
        for (int i = 0; i < 2; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + half + 8 * i));
            const __m128i sign = _mm_srai_epi16(v, 15);
            const __m128i magnitude = _mm_srl_epi16(_mm_sub_epi16(_mm_xor_si128(v, sign), sign), count);
            first_bit[i] = _mm_cmpeq_epi16(magnitude, one);
            odd[i] = _mm_cmpeq_epi16(_mm_and_si128(magnitude, one), one);
            positive[i] = _mm_cmpgt_epi16(v, _mm_setzero_si128());
        }
        const auto bits = [](const __m128i* lanes) {
            return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(lanes[0], lanes[1])))};
        };
        masks.first_bit |= bits(first_bit) << half;
        masks.odd |= bits(odd) << half;
        masks.positive |= bits(positive) << half;
    }
#else
    for (int k = from; k <= to; ++k) {
        const int c = values[k];
        const int magnitude = (c < 0 ? -c : c) >> shift;
        masks.first_bit |= std::uint64_t{magnitude == 1} << k;
        masks.odd |= std::uint64_t(magnitude & 1) << k;
        masks.positive |= std::uint64_t{c > 0} << k;
    }
#endif
    return masks;
}

// Adds 2^shift to the magnitude of values[k] for every set bit k of
// `positions`, whose values are all non-zero; 16-bit wrap like wrap16().
TESSARY_INLINE_BODY void add_to_magnitudes(std::int16_t* values, std::uint64_t positions, int shift) {
#if defined(__SSE2__) && !defined(TESSARY_PORTABLE)
    const __m128i select = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
    const __m128i step = _mm_set1_epi16(static_cast<std::int16_t>(1u << shift));
    for (; positions != 0; positions &= ~std::uint64_t{0xFF} << (trailing_zeros(positions) & ~7)) {
        const int group = trailing_zeros(positions) >> 3;
        const auto byte = static_cast<std::int16_t>((positions >> (8 * group)) & 0xFF);
        const __m128i lanes = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(byte), select), select);
        const __m128i add = _mm_and_si128(lanes, step);
        auto* at = reinterpret_cast<__m128i*>(values + 8 * group);
        const __m128i v = _mm_loadu_si128(at);
        const __m128i sign = _mm_srai_epi16(v, 15);  // 0 or -1 per lane
        _mm_storeu_si128(at, _mm_add_epi16(v, _mm_sub_epi16(_mm_xor_si128(add, sign), sign)));
    }
#else
    for (; positions != 0; positions &= positions - 1) {
        std::int16_t& value = values[trailing_zeros(positions)];
        const int sign = -static_cast<int>(value < 0);
        value = static_cast<std::int16_t>(static_cast<std::uint16_t>(value + (((1 << shift) ^ sign) - sign)));
    }
#endif
}

}  // namespace tessary
