// Adaptive multi-symbol model: a chain of context orders from max_order down
// to 0, then an order -1 where every symbol has count 1. Unseen symbols
// escape to the order below; symbols seen in a higher order are excluded.
#pragma once
#include <cstdint>
#include <vector>

#include "coder/context_tree.h"
#include "coder/node_arena.h"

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
    // Makes every symbol above n impossible for the next coded symbol only.
    void exclude_above(int n);
    // Halves the counts of every node of order 0 and above.
    void halve_counts();

    int symbol_count() const { return symbol_count_; }

private:
    friend class ArithmeticEncoder;
    friend class ArithmeticDecoder;
    friend struct ModelInspector;  // read-only view for the unit tests

    // Counts never exceed 255 (a node is halved the moment one gets there),
    // so a byte per symbol holds them. `sum` and `used` let the common case,
    // a node with nothing excluded, skip the loop over its symbols.
    struct Node {
        std::uint8_t* counts = nullptr;  // symbol_count entries, null until first updated
        std::uint64_t* seen = nullptr;   // a bit per symbol with a non-zero count, with counts
        Node** children = nullptr;       // context_count entries below the top order
        Node* next_counted = nullptr;    // chain of the nodes that have counts
        std::uint32_t sum = 0;           // of all counts
        std::uint16_t used = 0;          // symbols with a non-zero count
        std::uint16_t bound = 0;         // one more than the highest non-zero count
        std::uint16_t peak = 0;          // the largest count
        // Where counts and seen live for models of up to SMALL_SYMBOLS
        // symbols: in the node's own cache line, no separate allocation.
        std::uint64_t small_seen = 0;
        alignas(8) std::uint8_t small_counts[16] = {};
    };
    static constexpr int SMALL_SYMBOLS = 16;
    static constexpr int MAX_COUNT = 255;

    // What a node contributes for the current symbol: the sum of its counts
    // not yet excluded, and how many symbols that is.
    struct Tally {
        std::uint32_t sum;
        int added;
    };

    Node* node(int order) const { return path_[order]; }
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
    std::uint32_t escape_count(const Node& n, int added) const;
    // The counts of node n not yet excluded. REQUIRES: n has counts.
    Tally tally(const Node& n) const;
    // The counts of the symbols below s not yet excluded.
    std::uint32_t count_below(const Node& n, int s) const;
    // Decoder: the symbol of node n whose interval holds the count
    // offset / step (below sum, the node's tally), and the top of that
    // interval in `high`.
    int find_symbol(const Node& n, std::uint32_t sum, std::uint32_t offset, std::uint32_t step,
                    std::uint32_t& high) const;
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
    // Sets up the tables when the model is small enough; false if not.
    bool make_tables();
    // Gives n its (zero) counts and puts it on the chain halve_counts walks.
    void give_counts(Node& n);
    // Halves every count of n, dropping 1s to 0, and recomputes its summary.
    static void halve_node(Node& n);

    int symbol_count_;
    int context_count_;
    int max_order_;
    int remaining_;  // symbols not excluded yet for the current symbol
    int limit_;      // symbols at or above it are excluded (exclude_above)
    bool flagged_ = false;
    std::vector<std::uint64_t> flags_;    // exclusion by higher orders, a bit per symbol
    NodeArena arena_;
    Node minus_one_;
    Node root_;
    Node** path_ = nullptr;  // path_[k], k = -1 .. max_order
    Node* counted_ = nullptr;
    // Small models keep the nodes of orders 1 .. max_order in tables
    // instead of a tree: order k's table starts at flat_[k] and holds
    // context_count^k nodes, index_[k] being that of the last k context
    // values (index_[0] = 0). Null when the tree is used.
    static constexpr std::uint32_t MAX_FLAT_NODES = 1 << 14;
    Node** flat_ = nullptr;
    std::uint32_t* index_ = nullptr;
};

inline void SymbolModel::exclude_above(int n) {
    if (n >= limit_ - 1) return;
    const int first = n < 0 ? 0 : n + 1;
    // Between symbols nothing else is excluded, so the cut-off alone says
    // how many symbols this removes.
    remaining_ -= limit_ - first;
    limit_ = first;
}

inline void SymbolModel::shift_context(int c) {
    if (static_cast<unsigned>(c) >= static_cast<unsigned>(context_count_) || max_order_ < 1) return;
    if (flat_ != nullptr) {
        // The tree's recurrence: order k from the old order k - 1.
        const auto cc = static_cast<std::uint32_t>(context_count_);
        const auto v = static_cast<std::uint32_t>(c);
        if (max_order_ == 2) {  // the common case, without the loop
            const std::uint32_t i2 = index_[1] * cc + v;
            index_[2] = i2;
            index_[1] = v;
            path_[2] = flat_[2] + i2;
            path_[1] = flat_[1] + v;
            return;
        }
        for (int k = max_order_; k >= 1; --k) {
            index_[k] = index_[k - 1] * cc + v;
            path_[k] = flat_[k] + index_[k];
        }
        return;
    }
    shift_context_path(path_, max_order_, c, context_count_, arena_);
}

}  // namespace tessary
