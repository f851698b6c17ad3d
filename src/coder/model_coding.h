// The common case of coding one decision with a model, inline, for the
// coding loops' LocalEncoder and LocalDecoder; the rare cases stay with the
// coders, out of line.
#pragma once
#include <algorithm>
#include <cassert>
#include <cstdint>

#include "coder/arithmetic_coder.h"
#include "coder/binary_model.h"
#include "coder/symbol_model.h"
#include "coder/vector16.h"

namespace tessary {

TESSARY_INLINE_BODY std::uint32_t SymbolModel::escape_count_of_counted(std::uint32_t peak, int added,
                                                                       int before) {
    assert(added >= 1 && peak >= 1);
    const std::uint32_t after = static_cast<std::uint32_t>(before - added);
    if (after == 0) return 0;  // nothing is left to escape to
    // The quotient is mostly 0, which a comparison finds faster than a division.
    const std::uint32_t numerator = static_cast<std::uint32_t>(added) * after;
    const std::uint32_t denominator = peak * static_cast<std::uint32_t>(before);
    return numerator < denominator ? 1 : numerator / denominator + 1;
}

TESSARY_INLINE_BODY std::uint32_t SymbolModel::escape_count(std::uint32_t peak, int added, int before) {
    if (added == 0) return 1;  // the node adds nothing the lower orders lack
    // Some count of the node is non-zero, so its peak is too; the guard only
    // keeps the division defined.
    return escape_count_of_counted(peak != 0 ? peak : 1, added, before);
}

TESSARY_INLINE_BODY void SymbolModel::count_small(SmallNode& n, int s, std::uint32_t count) {
    const std::uint32_t word = n.v[PEAK];
    if ((word >> 8) == 0) small_listed_[small_listed_count_++] = &n;
    // Listed, and the peak raised, without a branch.
    vector16::count_in_node(n.v, s, static_cast<std::uint16_t>(0x100 | std::max(word & 0xFF, count)),
                            static_cast<std::uint16_t>(n.v[SEEN] | (1u << s)));
    if (count == MAX_COUNT) halve_small(n);
}

TESSARY_INLINE_BODY void SymbolModel::halve_small(SmallNode& n) {
    // Each count shifts right by one (1s drop to 0); the sums follow.
    std::uint32_t previous = 0, sum = 0, seen = 0;
    for (int j = 0; j < SMALL_SYMBOLS; ++j) {
        const std::uint32_t count = (n.v[j + 1] - previous) >> 1;
        previous = n.v[j + 1];
        sum += count;
        n.v[j + 1] = static_cast<std::uint16_t>(sum);
        if (count != 0) seen |= 1u << j;
    }
    n.v[SEEN] = static_cast<std::uint16_t>(seen);
    n.v[PEAK] = static_cast<std::uint16_t>((n.v[PEAK] & 0xFF00) | (peak(n) >> 1));
}

TESSARY_INLINE_BODY void LocalEncoder::encode_bit(BinaryModel& m, int bit) {
    encode_bit(m.coding_counts(), bit != 0);
}

TESSARY_INLINE_BODY void LocalEncoder::encode_bit(BinaryModel::Counts& n, int b) {
    static_assert(2 * BinaryModel::MAX_COUNT < coder_detail::MODEL_TOTALS,
                  "binary models leave model ranges");
    const std::uint32_t c0 = n.count[0];
    const std::uint32_t t = c0 + n.count[1];
    const std::uint32_t step = coder_detail::divide_by_small(state_.range, t);  // t is 2 .. 510
    const std::uint32_t split = step * c0;
    state_.low += split & (0u - static_cast<std::uint32_t>(b));
    state_.range = coder_detail::choose(static_cast<std::uint32_t>(b), step * t - split, split);
    renormalise<true>();
    BinaryModel::update(n, b);
}

TESSARY_INLINE_BODY int LocalDecoder::decode_bit(BinaryModel& m) { return decode_bit(m.coding_counts()); }

TESSARY_INLINE_BODY int LocalDecoder::decode_bit(BinaryModel::Counts& n) {
    const std::uint32_t c0 = n.count[0];
    const std::uint32_t t = c0 + n.count[1];
    const std::uint32_t step = coder_detail::divide_by_small(state_.range, t);  // t is 2 .. 510
    if (offset() >= step * t) {  // no stream from the encoder leads here
        coder_.corrupt_ = true;
        set_offset(step * t - 1);
    }
    const std::uint32_t offset = this->offset();
    const std::uint32_t split = step * c0;
    const int b = offset >= split;
    // Without a branch: the bit is as unpredictable as the data.
    const coder_detail::ChosenInterval chosen =
        coder_detail::choose_interval(offset, split, step * t - split);
    state_.window -= ArithmeticDecoder::window_part(chosen.below);
    state_.low += chosen.below;
    state_.range = chosen.range;
    renormalise<true>();
    BinaryModel::update(n, b);
    return b;
}

// Small alphabets: the symbol was seen in its top-order context and nothing
// but the cut-off of exclude_above is excluded. Symbol s then owns
// [sum - prefix(s + 1), sum - prefix(s)) out of sum plus the escape, with
// sum = prefix(limit). Anything else walks the orders, out of line.

template <bool KnownSmall>
TESSARY_INLINE_BODY void LocalEncoder::encode_symbol(SymbolModel& m, int s) {
    // The largest total: every count below MAX_COUNT, and the largest escape.
    static_assert(SymbolModel::SMALL_SYMBOLS * (SymbolModel::MAX_COUNT - 1) +
                          SymbolModel::SMALL_SYMBOLS * SymbolModel::SMALL_SYMBOLS + 1 <
                      coder_detail::MODEL_TOTALS,
                  "small models leave model ranges");
    assert(!KnownSmall || (m.small_ && m.limit_ == m.base_limit_));
    if (KnownSmall || m.small_) {
        SymbolModel::SmallNode& n = m.small_top();
        const int limit = m.limit_;
        if (static_cast<unsigned>(s) < static_cast<unsigned>(limit)) {
            const std::uint32_t below = SymbolModel::prefix(n, s);
            const std::uint32_t through = n.v[s + 1];
            if (through != below) {
                const std::uint32_t sum = n.v[limit];  // = prefix(n, limit): limit > s >= 0
                const int added = vector16::bit_count(n.v[SymbolModel::SEEN] & ((1u << limit) - 1));
                const std::uint32_t total =
                    sum + SymbolModel::escape_count_of_counted(SymbolModel::peak(n), added, limit);
                if (total > 1) code_interval<true>(total, sum - through, sum - below);
                m.count_small(n, s, through - below + 1);
                if (!KnownSmall) m.limit_ = m.base_limit_;
                return;
            }
        }
    }
    // Written out rather than through with_state_in_memory, with which GCC
    // lays out the encoder's coding loops less well (0.1 % more instructions).
    save();
    coder_.encode_symbol_rare(m, s);
    reload();
}

template <bool KnownSmall>
TESSARY_INLINE_BODY int LocalDecoder::decode_symbol(SymbolModel& m) {
    assert(!KnownSmall || (m.small_ && m.limit_ == m.base_limit_));
    if (KnownSmall || m.small_) {
        SymbolModel::SmallNode& n = m.small_top();
        const int limit = m.limit_;
        const std::uint32_t sum = SymbolModel::prefix(n, limit);
        if (sum != 0) {
            const int added = vector16::bit_count(n.v[SymbolModel::SEEN] & ((1u << limit) - 1));
            const std::uint32_t total =
                sum + SymbolModel::escape_count_of_counted(SymbolModel::peak(n), added, limit);
            const std::uint32_t step =
                coder_detail::divide_by_small(state_.range, total);  // unused for a total of 1
            const std::uint32_t offset = this->offset();
            if (total > 1 && offset < step * sum) {
                // Symbol s owns the offsets from step * (sum - prefix(s + 1))
                // up to the next symbol's: the first s whose bound the offset
                // reaches. The common symbols are the small ones, so a walk
                // from 0 finds them soonest, and needs no division.
                int s = 0;
                while (offset < step * (sum - n.v[s + 1])) ++s;
                const std::uint32_t through = n.v[s + 1], below = SymbolModel::prefix(n, s);
                narrow<true>(step, sum - through, sum - below);
                m.count_small(n, s, through - below + 1);
                if (!KnownSmall) m.limit_ = m.base_limit_;
                return s;
            }
        }
    }
    return with_state_in_memory(*this, [&] { return coder_.decode_symbol_rare(m); });
}

}  // namespace tessary
