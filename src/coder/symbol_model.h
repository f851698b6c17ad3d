// Adaptive multi-symbol model: a chain of context orders from max_order down
// to 0, then an order -1 where every symbol has count 1. Unseen symbols
// escape to the order below; symbols seen in a higher order are excluded.
#pragma once
#include <cassert>
#include <cstdint>
#include <vector>

#include "coder/context_tree.h"
#include "common/dispatch.h"
#include "coder/node_arena.h"
#include "coder/vector16.h"

namespace tessary {

class SymbolModel {
public:
    // REQUIRES: 1 <= symbol_count <= 65535, context_count >= 1, max_order >= 0.
    SymbolModel(int symbol_count, int context_count, int max_order);
    ~SymbolModel();
    SymbolModel(const SymbolModel&) = delete;
    SymbolModel& operator=(const SymbolModel&) = delete;

    // Pushes context value c (ignored when c < 0 or max_order < 1).
    // REQUIRES: c < context_count (larger values are ignored as well).
    void shift_context(int c);
    // shift_context(a), then shift_context(b).
    void shift_contexts(int a, int b);
    // The same, without the history, in a model of order 2 (whose whole
    // history the pair is). REQUIRES: a and b below context_count.
    void set_contexts(int a, int b);
    // set_contexts(a, b) of a model of order 2 by tables, from its index
    // pair_index(a, b, context_bits()) worked out by the caller.
    bool pairs() const { return pairs_; }
    int context_bits() const { return context_bits_; }
    static std::uint32_t pair_index(int a, int b, int bits) {
        return static_cast<std::uint32_t>(a) << bits | static_cast<std::uint32_t>(b);
    }
    void set_context_index(std::uint32_t index) {
        assert(pairs_ && index <= context_mask_);
        context_ = index;
    }
    // set_contexts(a, b) where pairs() holds.
    void set_pair(int a, int b) { set_context_index(pair_index(a, b, context_bits_)); }
    // Makes every symbol above n impossible for the next coded symbol only.
    void exclude_above(int n);
    // Makes every symbol above n impossible for every symbol coded until the
    // next call (n at or above the last symbol lifts it), as exclude_above
    // before each of them would; drops an exclusion still pending.
    void limit_symbols(int n);
    // Halves the counts of every node of order 0 and above.
    void halve_counts();

    int symbol_count() const { return symbol_count_; }
    // Whether the alphabet takes the small models' nodes (at most
    // SMALL_SYMBOLS symbols, contexts indexing one table each).
    bool small() const { return small_; }

private:
    friend class ArithmeticEncoder;
    friend class ArithmeticDecoder;
    friend class LocalEncoder;
    friend class LocalDecoder;
    friend struct ModelInspector;  // read-only view for the unit tests

    static constexpr int MAX_COUNT = 255;

    // Small alphabets (every coefficient model): a node is sixteen 16-bit
    // words. Word j holds the sum of the counts of the symbols below j, so
    // word 0 is always 0 (counts never reach 255 after an update, so the
    // sums fit); word PEAK holds the peak (low byte) and whether
    // halve_counts knows the node (high byte), word SEEN a bit per symbol
    // with a non-zero count. Coding the common symbol then reads two sums;
    // an update adds 1 to the sums above the symbol, a vector at a time.
    static constexpr int SMALL_SYMBOLS = 13;
    static constexpr int PEAK = 14;
    static constexpr int SEEN = 15;
    struct alignas(16) SmallNode {
        std::uint16_t v[16];
    };
    // The counts of symbols below j (j <= symbol_count).
    static std::uint32_t prefix(const SmallNode& n, int j) { return n.v[j]; }
    static std::uint32_t peak(const SmallNode& n) { return n.v[PEAK] & 0xFF; }

    // Larger alphabets. `sum` and `used` let the common case, a node with
    // nothing excluded, skip the loop over its symbols.
    struct Node {
        std::uint8_t* counts = nullptr;  // symbol_count entries, null until first updated
        std::uint64_t* seen = nullptr;   // a bit per symbol with a non-zero count, with counts
        Node** children = nullptr;       // context_count entries below the top order (tree only)
        Node* next_counted = nullptr;    // chain of the nodes that have counts
        std::uint32_t sum = 0;           // of all counts
        std::uint16_t used = 0;          // symbols with a non-zero count
        std::uint16_t bound = 0;         // one more than the highest non-zero count
        std::uint16_t peak = 0;          // the largest count
    };

    // What a node contributes for the current symbol: the sum of its counts
    // not yet excluded, and how many symbols that is.
    struct Tally {
        std::uint32_t sum;
        int added;
    };

    // Nodes of orders 1 .. max_order are found by index when they fit in
    // tables (all the models the format uses): order k's table holds a node
    // for every value of the last k context values, `context_bits_` bits
    // each, and the index is the low k * context_bits_ bits of context_.
    // Otherwise they form a tree reached along path_.
    static constexpr int SMALL_TABLE_BITS = 16;
    static constexpr int TABLE_BITS = 14;

    SmallNode& small_node(int order) const {
        return small_tables_[order][context_ & ((std::uint32_t(1) << (order * context_bits_)) - 1)];
    }
    SmallNode& small_top() const { return small_top_[context_]; }
    Node* node(int order) const {
        if (path_ != nullptr) return path_[order];
        return tables_[order] + (context_ & ((std::uint32_t(1) << (order * context_bits_)) - 1));
    }
    // Counts s in every order from max(order, 0) up and clears the exclusion.
    void update_small(int s, int order);
    // REQUIRES: `count` is s's count in n plus 1.
    void count_small(SmallNode& n, int s, std::uint32_t count);
    // Inline, like everything count_small does: a call in the coding loops
    // would have them keep the coder's state out of registers.
    TESSARY_INLINE_BODY static void halve_small(SmallNode& n);
    void shift_tree(int c);

    bool is_flagged(int j) const { return ((flags_[j >> 6] >> (j & 63)) & 1) != 0; }
    bool is_excluded(int j) const { return j >= limit_ || (flagged_ && is_flagged(j)); }
    // The bits of word w for the symbols at or above limit_.
    std::uint64_t cut_off_bits(int w) const {
        const int first = limit_ - 64 * w;
        if (first <= 0) return ~std::uint64_t(0);
        return first >= 64 ? 0 : ~((std::uint64_t(1) << first) - 1);
    }
    int words_below(int bound) const { return (bound + 63) >> 6; }
    // The escape's count in node n when it adds `added` symbols to the ones
    // excluded so far: 1 if none, 0 if nothing is left below, else
    // (added * after) / (peak * before) + 1.
    static std::uint32_t escape_count(std::uint32_t peak, int added, int before);
    // The same where the node has counts: added >= 1 and peak >= 1.
    static std::uint32_t escape_count_of_counted(std::uint32_t peak, int added, int before);
    // The counts of node n not yet excluded. REQUIRES: n has counts.
    Tally tally(const Node& n) const;
    // Counts are padded with zeros to whole vectors of 16 and taken 16 at a time.
    int counts_size() const { return (symbol_count_ + 15) & ~15; }
    // The counts of n for the 16 symbols from `first` (a multiple of 16), 0
    // for those excluded.
    TESSARY_INLINE_BODY vector16::Bytes16 open_counts(const Node& n, int first) const;
    // The counts of the symbols below s not yet excluded.
    TESSARY_INLINE_BODY std::uint32_t count_below(const Node& n, int s) const;
    // Decoder: the symbol of node n whose interval holds the count
    // offset / step (below sum, the node's tally), and the top of that
    // interval in `high`.
    TESSARY_INLINE_BODY int find_symbol(const Node& n, std::uint32_t sum, std::uint32_t offset,
                                        std::uint32_t step, std::uint32_t& high) const;
    // Order -1, where every symbol not excluded has count 1: the number of
    // them below s, and the k-th of them (from 1) in increasing order.
    int available_below(int s) const;
    int nth_available(int k) const;
    // Excludes every symbol of n not yet excluded.
    void exclude_node(const Node& n);
    // Counts s in every order from max(order, 0) up and clears the exclusions.
    void update(int s, int order);
    // Back to no exclusions, as between symbols.
    void clear_exclusions();
    // Gives n its (zero) counts and puts it on the chain halve_counts walks.
    void give_counts(Node& n);
    // Halves every count of n, dropping 1s to 0, and recomputes its summary.
    static void halve_node(Node& n);

    int symbol_count_;
    int context_count_;
    int max_order_;
    int limit_;       // symbols at or above it are excluded (exclude_above)
    int base_limit_;  // what limit_ returns to after each symbol (limit_symbols)
    // Context values below it index the tables; all others (the tree's, and
    // those shift_context ignores) take shift_tree.
    std::uint32_t table_limit_ = 0;
    std::uint32_t context_ = 0;  // the last context values pushed, newest lowest
    std::uint32_t context_mask_ = 0;
    int context_bits_ = 0;
    bool pairs_ = false;  // order 2 by tables: set_contexts needs no history
    bool small_ = false;
    SmallNode** small_tables_ = nullptr;  // orders 0 .. max_order, small models
    SmallNode* small_top_ = nullptr;      // the table of max_order
    // The nodes counted so far, for halve_counts: room for every node, so
    // listing one is a plain store.
    SmallNode** small_listed_ = nullptr;
    std::size_t small_listed_count_ = 0;
    // Larger alphabets.
    int remaining_ = 0;  // symbols not excluded yet for the current symbol
    bool flagged_ = false;
    std::vector<std::uint64_t> flags_;  // exclusion by higher orders, a bit per symbol
    Node** tables_ = nullptr;           // orders 0 .. max_order, or null with the tree
    Node** path_ = nullptr;             // path_[k], k = -1 .. max_order, with the tree
    Node minus_one_;
    Node root_;
    Node* counted_ = nullptr;
    NodeArena arena_;
};

inline void SymbolModel::exclude_above(int n) {
    if (n < limit_ - 1) limit_ = n < 0 ? 0 : n + 1;
}

inline void SymbolModel::limit_symbols(int n) {
    base_limit_ = n < 0 ? 0 : n >= symbol_count_ - 1 ? symbol_count_ : n + 1;
    limit_ = base_limit_;
}

inline void SymbolModel::shift_context(int c) {
    if (static_cast<unsigned>(c) < table_limit_) {
        context_ = ((context_ << context_bits_) | static_cast<std::uint32_t>(c)) & context_mask_;
        return;
    }
    shift_tree(c);
}

inline void SymbolModel::shift_contexts(int a, int b) {
    // a | b is no smaller than either: below the limit, both are.
    if ((static_cast<unsigned>(a) | static_cast<unsigned>(b)) < table_limit_) {
        const std::uint32_t pushed =
            (((context_ << context_bits_) | static_cast<std::uint32_t>(a)) << context_bits_) |
            static_cast<std::uint32_t>(b);
        context_ = pushed & context_mask_;
        return;
    }
    shift_context(a);
    shift_context(b);
}

inline void SymbolModel::set_contexts(int a, int b) {
    if (pairs_) {
        assert(static_cast<unsigned>(a) < table_limit_ && static_cast<unsigned>(b) < table_limit_);
        context_ = pair_index(a, b, context_bits_);
        return;
    }
    shift_contexts(a, b);
}

}  // namespace tessary
