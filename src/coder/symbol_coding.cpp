// Coding with a SymbolModel. Encoder and decoder walk the orders the same
// way; an order whose whole range is one interval (total 1) costs no bits,
// so both sides skip the coder for it.
//
// A node's intervals run from its highest symbol at the bottom of the range
// to symbol 0 at the top, then the escape: symbol s owns
// [sum - below(s) - count(s), sum - below(s)), where below(s) is the count of
// the symbols under s not yet excluded. Small symbols are the common ones, so
// both directions work from symbol 0 upwards.
#include <algorithm>
#include <cstring>

#include "common/dispatch.h"
#include "coder/model_coding.h"
#include "common/bit_length.h"

namespace tessary {

// ---- small alphabets ---------------------------------------------------------

using namespace vector16;

inline void SymbolModel::update_small(int s, int order) {
    for (int k = order < 0 ? 0 : order; k <= max_order_; ++k) {
        SmallNode& n = small_node(k);
        count_small(n, s, n.v[s + 1] - prefix(n, s) + 1);
    }
    limit_ = base_limit_;
}

TESSARY_DISPATCH void ArithmeticEncoder::encode_symbol(SymbolModel& m, int s) {
    LocalEncoder local(*this);
    local.encode_symbol(m, s);
    local.save();
}

TESSARY_DISPATCH void ArithmeticEncoder::encode_symbol_rare(SymbolModel& m, int s) {
    if (m.small_)
        encode_small_orders(m, s);
    else
        encode_symbol_general(m, s);
}

void ArithmeticEncoder::encode_small_orders(SymbolModel& m, int s) {
    if (static_cast<unsigned>(s) >= static_cast<unsigned>(m.symbol_count_)) {
        m.limit_ = m.base_limit_;  // not a symbol of this model (a caller error)
        return;
    }
    Bytes16 open = below_mask(m.limit_);
    int remaining = m.limit_;
    for (int order = m.max_order_; order >= 0; --order) {
        const SymbolModel::SmallNode& n = m.small_node(order);
        const Bytes16 counts = counts_of(n.v);
        const Bytes16 possible = counts & open;
        const std::uint32_t sum = byte_sum(possible);
        if (sum == 0) continue;  // nothing to code here: the escape is the whole range
        const std::uint32_t seen = nonzero_bits(possible);
        const int added = bit_count(seen);
        const std::uint32_t total = sum + SymbolModel::escape_count(SymbolModel::peak(n), added, remaining);
        if ((seen >> s) & 1) {
            const std::uint32_t high = sum - byte_sum(possible & below_mask(s));
            const std::uint32_t count = n.v[s + 1] - SymbolModel::prefix(n, s);
            if (total > 1) code_interval(total, high - count, high);
            m.update_small(s, order);
            return;
        }
        if (total > 1) code_interval(total, sum, total);
        open = open & zero_bytes(counts);
        remaining -= added;
    }
    // Order -1: every symbol left has count 1, and there is no escape.
    const std::uint32_t left = byte_bits(open);
    if (((left >> s) & 1) == 0) {
        m.limit_ = m.base_limit_;  // excluded (a caller error)
        return;
    }
    const auto total = static_cast<std::uint32_t>(remaining);
    const std::uint32_t high = total - static_cast<std::uint32_t>(bit_count(left & ((1u << s) - 1)));
    if (total > 1) code_interval(total, high - 1, high);
    m.update_small(s, -1);
}

TESSARY_DISPATCH int ArithmeticDecoder::decode_symbol(SymbolModel& m) {
    LocalDecoder local(*this);
    const int s = local.decode_symbol(m);
    local.save();
    return s;
}

TESSARY_DISPATCH int ArithmeticDecoder::decode_symbol_rare(SymbolModel& m) {
    return m.small_ ? decode_small_orders(m) : decode_symbol_general(m);
}

int ArithmeticDecoder::decode_small_orders(SymbolModel& m) {
    Bytes16 open = below_mask(m.limit_);
    int remaining = m.limit_;
    for (int order = m.max_order_; order >= 0; --order) {
        const SymbolModel::SmallNode& n = m.small_node(order);
        const Bytes16 counts = counts_of(n.v);
        const Bytes16 possible = counts & open;
        const std::uint32_t sum = byte_sum(possible);
        if (sum == 0) continue;
        const std::uint32_t seen = nonzero_bits(possible);
        const int added = bit_count(seen);
        const std::uint32_t total = sum + SymbolModel::escape_count(SymbolModel::peak(n), added, remaining);
        if (total == 1) {
            // One symbol of count 1 and nothing below: it is certain.
            const int s = trailing_zeros(seen);
            m.update_small(s, order);
            return s;
        }
        const std::uint32_t offset = start_interval(total);  // sets step_
        const std::uint32_t step = step_;
        if (offset < step * sum) {
            const int s = first_prefix_above(possible, sum - 1 - offset / step);
            const std::uint32_t high = sum - byte_sum(possible & below_mask(s));
            const std::uint32_t count = n.v[s + 1] - SymbolModel::prefix(n, s);
            narrow(step, high - count, high);
            m.update_small(s, order);
            return s;
        }
        narrow(step, sum, total);
        open = open & zero_bytes(counts);
        remaining -= added;
    }
    const std::uint32_t left = byte_bits(open);
    const auto total = static_cast<std::uint32_t>(remaining);
    if (total == 0) {
        corrupt_ = true;  // every symbol excluded: nothing can be decoded
        m.limit_ = m.base_limit_;
        return 0;
    }
    std::uint32_t count = 0;
    if (total > 1) {
        const std::uint32_t offset = start_interval(total);  // sets step_
        count = offset / step_;
    }
    // The symbols left own one count each, the lowest at the top.
    std::uint32_t bits = left;
    for (std::uint32_t k = total - 1 - count; k > 0; --k) bits &= bits - 1;
    const int s = trailing_zeros(bits);
    if (total > 1) narrow(step_, count, count + 1);
    m.update_small(s, -1);
    return s;
}

// ---- larger alphabets --------------------------------------------------------

inline SymbolModel::Tally SymbolModel::tally(const Node& n) const {
    const std::uint8_t* counts = n.counts;
    Tally t{n.sum, n.used};
    if (!flagged_) {
        for (int j = limit_; j < n.bound; ++j) {
            t.sum -= counts[j];
            t.added -= counts[j] != 0;
        }
        return t;
    }
    // Take out the node's symbols that are excluded, a word of them at a time.
    const int words = words_below(n.bound);
    for (int w = 0; w < words; ++w) {
        std::uint64_t gone = n.seen[w] & (flags_[w] | cut_off_bits(w));
        for (; gone != 0; gone &= gone - 1) {
            t.sum -= counts[64 * w + trailing_zeros(gone)];
            --t.added;
        }
    }
    return t;
}

TESSARY_INLINE_BODY vector16::Bytes16 SymbolModel::open_counts(const Node& n, int first) const {
    Bytes16 counts = load_unaligned(n.counts + first) & below_mask(std::clamp(limit_ - first, 0, 16));
    if (flagged_)
        counts = counts & clear_bits_mask(static_cast<std::uint32_t>(flags_[first >> 6] >> (first & 63)));
    return counts;
}

TESSARY_INLINE_BODY std::uint32_t SymbolModel::count_below(const Node& n, int s) const {
    std::uint32_t below = 0;
    int first = 0;
    for (; first + 16 <= s; first += 16) below += byte_sum(open_counts(n, first));
    if (first < s) below += byte_sum(open_counts(n, first) & below_mask(s - first));
    return below;
}

TESSARY_INLINE_BODY int SymbolModel::find_symbol(const Node& n, std::uint32_t sum, std::uint32_t offset,
                                                 std::uint32_t step, std::uint32_t& high) const {
    // Symbol j owns the offsets from step * (sum - C(j + 1)), C(j) the open
    // counts below j: the first j with C(j + 1) > sum - 1 - offset / step,
    // since offset >= step * x exactly when offset / step >= x.
    const std::uint32_t x = sum - 1 - offset / step;  // offset < step * sum
    std::uint32_t before = 0;
    for (int first = 0;; first += 16) {
        const Bytes16 counts = open_counts(n, first);
        const std::uint32_t here = byte_sum(counts);
        if (before + here > x || first + 16 >= counts_size()) {
            const int i = first_prefix_above(counts, x - before);
            high = sum - before - byte_sum(counts & below_mask(i));
            return first + i;
        }
        before += here;
    }
}

int SymbolModel::available_below(int s) const {
    if (!flagged_) return s;
    int flagged = 0;
    for (int w = 0; w < (s >> 6); ++w) flagged += count_bits(flags_[w]);
    if ((s & 63) != 0) flagged += count_bits(flags_[s >> 6] & ((std::uint64_t(1) << (s & 63)) - 1));
    return s - flagged;
}

int SymbolModel::nth_available(int k) const {
    if (!flagged_) return k - 1;
    const int words = static_cast<int>(flags_.size());
    for (int w = 0; w < words; ++w) {
        const int base = w * 64;
        if (base >= limit_) break;
        std::uint64_t free_bits = ~flags_[w];
        if (limit_ - base < 64) free_bits &= (std::uint64_t(1) << (limit_ - base)) - 1;
        const int here = count_bits(free_bits);
        if (k > here) {
            k -= here;
            continue;
        }
        for (int i = 1; i < k; ++i) free_bits &= free_bits - 1;
        return base + trailing_zeros(free_bits);
    }
    return 0;  // k beyond the symbols left: cannot happen, see decode_symbol
}

void SymbolModel::exclude_node(const Node& n) {
    // Symbols at or above limit_ may get a flag too: they are excluded anyway.
    const int words = words_below(n.bound);
    for (int w = 0; w < words; ++w) flags_[w] |= n.seen[w];
    flagged_ = true;
}

inline void SymbolModel::clear_exclusions() {
    limit_ = base_limit_;
    if (flagged_) {
        std::memset(flags_.data(), 0, flags_.size() * sizeof(flags_[0]));
        flagged_ = false;
    }
}

inline void SymbolModel::update(int s, int order) {
    for (int k = std::max(order, 0); k <= max_order_; ++k) {
        Node& n = *node(k);
        if (n.counts == nullptr) give_counts(n);
        const int count = ++n.counts[s];
        ++n.sum;
        // Without branches: which of these change depends on the data.
        n.used = static_cast<std::uint16_t>(n.used + (count == 1));
        n.seen[s >> 6] |= std::uint64_t(1) << (s & 63);
        n.peak = static_cast<std::uint16_t>(std::max<int>(n.peak, count));
        n.bound = static_cast<std::uint16_t>(std::max<int>(n.bound, s + 1));
        if (count == MAX_COUNT) halve_node(n);
    }
    clear_exclusions();
}

TESSARY_DISPATCH void ArithmeticEncoder::encode_symbol_general(SymbolModel& m, int s) {
    m.remaining_ = m.limit_;  // between symbols only the cut-off excludes
    for (int order = m.max_order_; order >= 0; --order) {
        const SymbolModel::Node& n = *m.node(order);
        if (n.bound == 0) continue;  // nothing counted yet: the escape is the whole range
        const SymbolModel::Tally t = m.tally(n);
        const std::uint32_t total = t.sum + SymbolModel::escape_count(n.peak, t.added, m.remaining_);
        if (static_cast<unsigned>(s) < n.bound && n.counts[s] != 0 && !m.is_excluded(s)) {
            const std::uint32_t high = t.sum - m.count_below(n, s);
            if (total > 1) encode_range({high - n.counts[s], high, total});
            m.update(s, order);
            return;
        }
        if (total > 1) encode_range({t.sum, total, total});
        m.exclude_node(n);
        m.remaining_ -= t.added;
    }
    // Order -1: every symbol left has count 1, and there is no escape.
    if (static_cast<unsigned>(s) >= static_cast<unsigned>(m.symbol_count_) || m.is_excluded(s)) {
        m.clear_exclusions();  // not a symbol this model can code (a caller error)
        return;
    }
    const std::uint32_t total = static_cast<std::uint32_t>(m.remaining_);
    const std::uint32_t high = total - static_cast<std::uint32_t>(m.available_below(s));
    if (total > 1) encode_range({high - 1, high, total});
    m.update(s, -1);
}

TESSARY_DISPATCH int ArithmeticDecoder::decode_symbol_general(SymbolModel& m) {
    m.remaining_ = m.limit_;
    for (int order = m.max_order_; order >= 0; --order) {
        const SymbolModel::Node& n = *m.node(order);
        if (n.bound == 0) continue;
        const SymbolModel::Tally t = m.tally(n);
        const std::uint32_t total = t.sum + SymbolModel::escape_count(n.peak, t.added, m.remaining_);
        // A single interval needs no reading: count 0, as with a step of 1.
        std::uint32_t offset = 0, scale = 1;
        if (total > 1) {
            offset = start_interval(total);  // sets step_
            scale = step_;
        }
        if (offset < scale * t.sum) {
            std::uint32_t high;
            const int s = m.find_symbol(n, t.sum, offset, scale, high);
            if (total > 1) narrow(step_, high - n.counts[s], high);
            m.update(s, order);
            return s;
        }
        if (total > 1) narrow(step_, t.sum, total);
        m.exclude_node(n);
        m.remaining_ -= t.added;
    }
    const std::uint32_t total = static_cast<std::uint32_t>(m.remaining_);
    int s = 0;
    if (total == 0) {
        corrupt_ = true;  // every symbol excluded: nothing can be decoded
    } else {
        std::uint32_t count = 0;
        if (total > 1) {
            const std::uint32_t offset = start_interval(total);  // sets step_
            count = offset / step_;
        }
        s = m.nth_available(static_cast<int>(total - count));
        if (total > 1) narrow(step_, count, count + 1);
    }
    m.update(s, -1);
    return s;
}

}  // namespace tessary
