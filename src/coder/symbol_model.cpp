/*
 * Lays out the storage of an adaptive symbol model and keeps its counts in range. The constructor
 * picks one of three layouts from the alphabet size and the length of the context index: packed
 * small nodes in tables, larger nodes in tables, or a tree followed along the current path. Larger
 * nodes start without counts; give_counts supplies them at a node's first update and chains the
 * node, which is how halve_counts finds it later.
 */
#include "coder/symbol_model.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "coder/model_coding.h"  // halve_small

namespace tessary {

namespace {

// Smallest width whose range covers `values` codes: 1 gives 0 bits, 5 gives 3. Stopping at 31
// keeps the shift defined.
int bits_for(int values) {
    int bits = 0;
    while (bits < 31 && (std::uint32_t(1) << bits) < static_cast<std::uint32_t>(values)) ++bits;
    return bits;
}

}  // namespace

SymbolModel::SymbolModel(int symbol_count, int context_count, int max_order)
    : symbol_count_(std::clamp(symbol_count, 1, 65535)),
      context_count_(std::max(context_count, 1)),
      max_order_(std::max(max_order, 0)),
      limit_(symbol_count_),
      base_limit_(symbol_count_) {
    context_bits_ = max_order_ >= 1 ? bits_for(context_count_) : 0;
    // With 5 context values and order 2 the index takes 3 * 2 = 6 bits, and the tables of orders
    // 0, 1 and 2 hold 1, 8 and 64 nodes.
    const long index_bits = static_cast<long>(context_bits_) * max_order_;
    if (index_bits <= TABLE_BITS || (symbol_count_ <= SMALL_SYMBOLS && index_bits <= SMALL_TABLE_BITS)) {
        context_mask_ = static_cast<std::uint32_t>((std::uint64_t(1) << index_bits) - 1);
        pairs_ = max_order_ == 2;
    }
    if (symbol_count_ <= SMALL_SYMBOLS && index_bits <= SMALL_TABLE_BITS) {
        small_ = true;
        small_tables_ = static_cast<SmallNode**>(arena_.allocate(sizeof(SmallNode*) * (max_order_ + 1)));
        std::size_t all_nodes = 0;
        for (int k = 0; k <= max_order_; ++k) {
            const std::size_t nodes = std::size_t(1) << (k * context_bits_);
            small_tables_[k] = static_cast<SmallNode*>(arena_.allocate(sizeof(SmallNode) * nodes));
            // Arena memory is uninitialised; all zeros is a valid empty node, with no counts, no
            // peak and not yet listed.
            std::memset(static_cast<void*>(small_tables_[k]), 0, sizeof(SmallNode) * nodes);
            all_nodes += nodes;
        }
        small_listed_ = static_cast<SmallNode**>(arena_.allocate(sizeof(SmallNode*) * all_nodes));
        small_top_ = small_tables_[max_order_];
        // Stays 0 at order 0, so every pushed context value goes to shift_tree, which ignores it.
        if (max_order_ >= 1) table_limit_ = static_cast<std::uint32_t>(context_count_);
        return;
    }

    flags_.assign((symbol_count_ + 63) / 64, 0);
    minus_one_.counts = static_cast<std::uint8_t*>(arena_.allocate(symbol_count_));
    std::memset(minus_one_.counts, 1, symbol_count_);
    minus_one_.bound = static_cast<std::uint16_t>(symbol_count_);
    minus_one_.peak = 1;
    minus_one_.sum = static_cast<std::uint32_t>(symbol_count_);
    minus_one_.used = static_cast<std::uint16_t>(symbol_count_);
    if (index_bits <= TABLE_BITS) {
        tables_ = static_cast<Node**>(arena_.allocate(sizeof(Node*) * (max_order_ + 1)));
        tables_[0] = &root_;
        for (int k = 1; k <= max_order_; ++k) {
            const std::size_t nodes = std::size_t(1) << (k * context_bits_);
            tables_[k] = static_cast<Node*>(arena_.allocate(sizeof(Node) * nodes));
            for (std::size_t i = 0; i < nodes; ++i) new (tables_[k] + i) Node{};
        }
        if (max_order_ >= 1) table_limit_ = static_cast<std::uint32_t>(context_count_);
        return;
    }
    Node** orders = static_cast<Node**>(arena_.allocate(sizeof(Node*) * (max_order_ + 2)));
    // Points one slot in, so that index -1 is valid. A non-null path_ also tells node() to use the
    // tree.
    path_ = orders + 1;
    path_[-1] = &minus_one_;
    path_[0] = &root_;
    root_.children = static_cast<Node**>(arena_.allocate(sizeof(Node*) * context_count_));
    std::fill_n(root_.children, context_count_, nullptr);
    // The starting contexts are those of a history of zeros.
    for (int k = 1; k <= max_order_; ++k) {
        path_[k] = new_context_node<Node>(arena_, k < max_order_ ? context_count_ : 0);
        path_[k - 1]->children[0] = path_[k];
    }
}

SymbolModel::~SymbolModel() = default;

void SymbolModel::shift_tree(int c) {
    // Table models arrive here only with values to ignore; the unsigned comparison rejects
    // negative ones too.
    if (path_ == nullptr || static_cast<unsigned>(c) >= static_cast<unsigned>(context_count_) ||
        max_order_ < 1)
        return;  // ignored
    shift_context_path(path_, max_order_, c, context_count_, arena_);
}

void SymbolModel::halve_counts() {
    // Each node is halved on its own, so the order of the lists is irrelevant.
    for (std::size_t i = 0; i < small_listed_count_; ++i) halve_small(*small_listed_[i]);
    for (Node* n = counted_; n != nullptr; n = n->next_counted) halve_node(*n);
}

// Counts 5, 1, 2 become 2, 0, 1: sum 3, used 2, bound 3. The symbol that drops to 0 loses its seen
// bit and must be escaped to again. update calls this at 255, leaving 127, so a byte never
// overflows.
void SymbolModel::halve_node(Node& n) {
    int bound = 0, used = 0;
    std::uint32_t sum = 0;
    for (int j = 0; j < n.bound; ++j) {
        const int count = n.counts[j] >>= 1;
        if (count == 0) {
            n.seen[j >> 6] &= ~(std::uint64_t(1) << (j & 63));
            continue;
        }
        bound = j + 1;
        ++used;
        sum += count;
    }
    n.bound = static_cast<std::uint16_t>(bound);
    n.used = static_cast<std::uint16_t>(used);
    n.sum = sum;
    // Halving keeps the order of the counts, so half the old peak is exactly the new one.
    n.peak >>= 1;
}

// Must run once per node: chaining the node again would corrupt the list.
void SymbolModel::give_counts(Node& n) {
    // Padded to whole vectors, 32 bytes for 20 symbols, because open_counts loads 16 at a time.
    n.counts = static_cast<std::uint8_t*>(arena_.allocate(counts_size()));
    std::memset(n.counts, 0, counts_size());
    const std::size_t words = flags_.size();
    n.seen = static_cast<std::uint64_t*>(arena_.allocate(sizeof(std::uint64_t) * words));
    std::fill_n(n.seen, words, 0);
    n.next_counted = counted_;
    counted_ = &n;
}

}  // namespace tessary
