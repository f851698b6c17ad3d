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

#include "coder/arithmetic_coder.h"
#include "coder/symbol_model.h"

namespace tessary {

inline std::uint32_t SymbolModel::escape_count(const Node& n, int added) const {
    if (added == 0) return 1;  // the node adds nothing the lower orders lack
    const std::uint32_t before = static_cast<std::uint32_t>(remaining_);
    const std::uint32_t after = before - static_cast<std::uint32_t>(added);
    if (after == 0) return 0;  // nothing is left to escape to
    // peak >= 1 and before >= 1 here: some count of n is non-zero. The
    // quotient is mostly 0, which a comparison finds faster than a division.
    const std::uint32_t numerator = static_cast<std::uint32_t>(added) * after;
    const std::uint32_t denominator = static_cast<std::uint32_t>(n.peak) * before;
    // (The zero test only guards the division; the invariants rule it out.)
    return numerator < denominator || denominator == 0 ? 1 : numerator / denominator + 1;
}

namespace {

// Small models: their 16 count bytes as two words, summed without a loop.
struct CountWords {
    std::uint64_t lo, hi;
    explicit CountWords(const std::uint8_t* counts) {
        std::memcpy(&lo, counts, 8);
        std::memcpy(&hi, counts + 8, 8);
    }
};
// The bytes of a word below byte b (0 .. 8) as a mask.
inline std::uint64_t bytes_below(int b) { return b >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * b)) - 1; }
// Sum of the eight bytes of x: pairs into 16-bit lanes (at most 510 each),
// then one multiplication gathers the lanes in the top one.
inline std::uint32_t byte_sum(std::uint64_t x) {
    constexpr std::uint64_t PAIRS = 0x00FF00FF00FF00FFu;
    x = (x & PAIRS) + ((x >> 8) & PAIRS);
    return static_cast<std::uint32_t>((x * 0x0001000100010001u) >> 48);
}
// Sum of counts[0 .. end - 1], end 0 .. 16.
inline std::uint32_t small_sum_below(const CountWords& w, int end) {
    const int high_end = end > 8 ? end - 8 : 0;
    return byte_sum(w.lo & bytes_below(end)) + byte_sum(w.hi & bytes_below(high_end));
}
inline int ones(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

}  // namespace

inline SymbolModel::Tally SymbolModel::tally(const Node& n) const {
    const std::uint8_t* counts = n.counts;
    Tally t{n.sum, n.used};
    if (!flagged_ && symbol_count_ <= SMALL_SYMBOLS) {
        // The cut-off symbols, limit_ and up, leave: what is below stays.
        if (limit_ >= n.bound) return t;
        const CountWords w(counts);
        t.sum = small_sum_below(w, limit_);
        t.added = ones(n.seen[0] & ((std::uint64_t(1) << limit_) - 1));
        return t;
    }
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
            t.sum -= counts[64 * w + __builtin_ctzll(gone)];
            --t.added;
        }
    }
    return t;
}

inline std::uint32_t SymbolModel::count_below(const Node& n, int s) const {
    const std::uint8_t* counts = n.counts;
    if (!flagged_ && symbol_count_ <= SMALL_SYMBOLS) return small_sum_below(CountWords(counts), std::min(s, 16));
    const int end = std::min<int>(s, n.bound);
    std::uint32_t below = 0;
    for (int j = 0; j < end; ++j) below += counts[j];
    if (!flagged_) return below;
    for (int w = 0; w < words_below(end); ++w) {
        std::uint64_t gone = n.seen[w] & flags_[w];
        if (end - 64 * w < 64) gone &= (std::uint64_t(1) << (end - 64 * w)) - 1;
        for (; gone != 0; gone &= gone - 1) below -= counts[64 * w + __builtin_ctzll(gone)];
    }
    return below;
}

int SymbolModel::find_symbol(const Node& n, std::uint32_t sum, std::uint32_t offset, std::uint32_t step,
                             std::uint32_t& high) const {
    // Walk the node's symbols that are not excluded, lowest first. The count
    // is below sum throughout, so the last of them at the latest is the one.
    const std::uint8_t* counts = n.counts;
    const int words = words_below(std::min<int>(n.bound, limit_));
    int j = 0;
    for (int w = 0; w < words; ++w) {
        std::uint64_t open = n.seen[w] & ~cut_off_bits(w);
        if (flagged_) open &= ~flags_[w];
        for (; open != 0; open &= open - 1) {
            j = 64 * w + __builtin_ctzll(open);
            const std::uint32_t c = counts[j];
            if (offset >= step * (sum - c)) {
                high = sum;
                return j;
            }
            sum -= c;
        }
    }
    high = sum;
    return j;
}

int SymbolModel::available_below(int s) const {
    if (!flagged_) return s;
    int flagged = 0;
    for (int w = 0; w < (s >> 6); ++w) flagged += __builtin_popcountll(flags_[w]);
    if ((s & 63) != 0) flagged += __builtin_popcountll(flags_[s >> 6] & ((std::uint64_t(1) << (s & 63)) - 1));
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
        const int here = __builtin_popcountll(free_bits);
        if (k > here) {
            k -= here;
            continue;
        }
        for (int i = 1; i < k; ++i) free_bits &= free_bits - 1;
        return base + __builtin_ctzll(free_bits);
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
    limit_ = symbol_count_;
    remaining_ = symbol_count_;
    if (flagged_) {
        std::memset(flags_.data(), 0, flags_.size() * sizeof(flags_[0]));
        flagged_ = false;
    }
}

inline void SymbolModel::update(int s, int order) {
    for (int k = std::max(order, 0); k <= max_order_; ++k) {
        Node& n = *path_[k];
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

void ArithmeticEncoder::encode_symbol(SymbolModel& m, int s) {
    for (int order = m.max_order_; order >= 0; --order) {
        const SymbolModel::Node& n = *m.node(order);
        if (n.bound == 0) continue;  // nothing counted yet: the escape is the whole range
        const SymbolModel::Tally t = m.tally(n);
        const std::uint32_t total = t.sum + m.escape_count(n, t.added);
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

int ArithmeticDecoder::decode_symbol(SymbolModel& m) {
    for (int order = m.max_order_; order >= 0; --order) {
        const SymbolModel::Node& n = *m.node(order);
        if (n.bound == 0) continue;
        const SymbolModel::Tally t = m.tally(n);
        const std::uint32_t total = t.sum + m.escape_count(n, t.added);
        // A single interval needs no reading: count 0, as with a step of 1.
        std::uint32_t offset = 0, scale = 1;
        if (total > 1) {
            offset = start_interval(total);  // sets step_
            scale = step_;
        }
        if (offset < scale * t.sum) {
            std::uint32_t high;
            const int s = m.find_symbol(n, t.sum, offset, scale, high);
            if (total > 1) decode_range({high - n.counts[s], high, total});
            m.update(s, order);
            return s;
        }
        if (total > 1) decode_range({t.sum, total, total});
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
        if (total > 1) decode_range({count, count + 1, total});
    }
    m.update(s, -1);
    return s;
}

}  // namespace tessary
