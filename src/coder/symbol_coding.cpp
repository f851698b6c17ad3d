// Coding with a SymbolModel. Encoder and decoder walk the orders the same
// way; an order whose whole range is one interval (total 1) costs no bits,
// so both sides skip the coder for it.
#include <algorithm>
#include <cstring>

#include "coder/arithmetic_coder.h"
#include "coder/symbol_model.h"

namespace tessary {

std::uint32_t SymbolModel::escape_count(const Node& n, int added) const {
    if (added == 0) return 1;  // the node adds nothing the lower orders lack
    const std::uint32_t before = static_cast<std::uint32_t>(remaining_);
    const std::uint32_t after = before - static_cast<std::uint32_t>(added);
    if (after == 0) return 0;  // nothing is left to escape to
    // peak >= 1 and before >= 1 here: some count of n is non-zero.
    return (static_cast<std::uint32_t>(added) * after) / (static_cast<std::uint32_t>(n.peak) * before) + 1;
}

SymbolModel::Tally SymbolModel::tally_above(const Node& n, int s, std::uint32_t& above) const {
    const int end = std::min<int>(n.bound, limit_);
    const int split = std::min(s + 1, end);
    const std::uint8_t* counts = n.counts;
    std::uint32_t below = 0;
    std::uint32_t up = 0;
    int added = 0;
    if (!flagged_) {
        for (int j = 0; j < split; ++j) {
            below += counts[j];
            added += counts[j] != 0;
        }
        for (int j = split; j < end; ++j) {
            up += counts[j];
            added += counts[j] != 0;
        }
    } else {
        for (int j = 0; j < end; ++j) {
            const std::uint32_t c = is_excluded(j) ? 0 : counts[j];
            if (j < split) below += c; else up += c;
            added += c != 0;
        }
    }
    above = up;
    return {below + up, added};
}

SymbolModel::Tally SymbolModel::fill_totals(const Node& n) {
    const int end = std::min<int>(n.bound, limit_);
    const std::uint8_t* counts = n.counts;
    std::uint32_t* totals = totals_.data();
    std::uint32_t sum = 0;
    int added = 0;
    totals[end + 1] = 0;
    if (!flagged_) {
        for (int j = end - 1; j >= 0; --j) {
            sum += counts[j];
            added += counts[j] != 0;
            totals[j + 1] = sum;
        }
    } else {
        for (int j = end - 1; j >= 0; --j) {
            const std::uint32_t c = is_excluded(j) ? 0 : counts[j];
            sum += c;
            added += c != 0;
            totals[j + 1] = sum;
        }
    }
    return {sum, added};
}

SymbolModel::Tally SymbolModel::exclude_node(const Node& n) {
    const int end = std::min<int>(n.bound, limit_);
    std::uint32_t sum = 0;
    int added = 0;
    for (int j = 0; j < end; ++j) {
        if (n.counts[j] == 0 || is_excluded(j)) continue;
        sum += n.counts[j];
        ++added;
        flags_[j >> 6] |= std::uint64_t(1) << (j & 63);
    }
    flagged_ = flagged_ || added != 0;
    return {sum, added};
}

void SymbolModel::update(int s, int order) {
    for (int k = std::max(order, 0); k <= max_order_; ++k) {
        Node& n = *path_[k];
        if (n.counts == nullptr) give_counts(n);
        const int count = ++n.counts[s];
        if (count > n.peak) n.peak = static_cast<std::uint16_t>(count);
        if (s >= n.bound) n.bound = static_cast<std::uint16_t>(s + 1);
        if (count == MAX_COUNT) halve_node(n);
    }
    clear_exclusions();
}

void SymbolModel::clear_exclusions() {
    limit_ = symbol_count_;
    remaining_ = symbol_count_;
    if (flagged_) {
        std::memset(flags_.data(), 0, flags_.size() * sizeof(flags_[0]));
        flagged_ = false;
    }
}

void ArithmeticEncoder::encode_symbol(SymbolModel& m, int s) {
    int order = m.max_order_;
    for (;; --order) {
        const SymbolModel::Node& n = *m.node(order);
        if (static_cast<unsigned>(s) < n.bound && n.counts[s] != 0) {
            std::uint32_t above;
            const SymbolModel::Tally t = m.tally_above(n, s, above);
            const std::uint32_t total = t.sum + m.escape_count(n, t.added);
            if (total > 1) encode_range({above, above + n.counts[s], total});
            break;
        }
        if (order < 0) {  // not a symbol of this model: nothing can be coded
            m.clear_exclusions();
            return;
        }
        if (n.bound == 0) continue;  // empty node: the escape is the whole range
        const SymbolModel::Tally t = m.exclude_node(n);
        const std::uint32_t total = t.sum + m.escape_count(n, t.added);
        if (total > 1) encode_range({t.sum, total, total});
        m.remaining_ -= t.added;
    }
    m.update(s, order);
}

int ArithmeticDecoder::decode_symbol(SymbolModel& m) {
    int order = m.max_order_;
    int s = 0;
    for (;; --order) {
        const SymbolModel::Node& n = *m.node(order);
        if (n.bound == 0) continue;  // empty node (never order -1): a free escape
        const SymbolModel::Tally t = m.fill_totals(n);
        const std::uint32_t total = t.sum + m.escape_count(n, t.added);
        std::uint32_t count = 0;
        if (total > 1) {
            count = decode_count(total);
            if (count >= total) {  // no stream from the encoder leads here
                corrupt_ = true;
                count = total - 1;
            }
        }
        if (count >= t.sum) {
            if (order < 0) {  // every symbol was excluded: there is nothing to decode
                corrupt_ = true;
                s = 0;
                break;
            }
            if (total > 1) decode_range({t.sum, total, total});
            m.exclude_node(n);
            m.remaining_ -= t.added;
            continue;
        }
        const std::uint32_t* totals = m.totals_.data();
        int i = 2;
        while (count < totals[i]) ++i;
        if (total > 1) decode_range({totals[i], totals[i - 1], total});
        s = i - 2;
        break;
    }
    m.update(s, order);
    return s;
}

}  // namespace tessary
