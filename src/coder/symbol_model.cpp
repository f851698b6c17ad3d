#include "coder/symbol_model.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tessary {

SymbolModel::SymbolModel(int symbol_count, int context_count, int max_order)
    : symbol_count_(std::clamp(symbol_count, 1, 65535)),
      context_count_(std::max(context_count, 1)),
      max_order_(std::max(max_order, 0)),
      remaining_(symbol_count_),
      limit_(symbol_count_),
      flags_((symbol_count_ + 63) / 64, 0) {
    minus_one_.counts = static_cast<std::uint8_t*>(arena_.allocate(symbol_count_));
    std::memset(minus_one_.counts, 1, symbol_count_);
    minus_one_.bound = static_cast<std::uint16_t>(symbol_count_);
    minus_one_.peak = 1;
    minus_one_.sum = static_cast<std::uint32_t>(symbol_count_);
    minus_one_.used = static_cast<std::uint16_t>(symbol_count_);

    Node** orders = static_cast<Node**>(arena_.allocate(sizeof(Node*) * (max_order_ + 2)));
    path_ = orders + 1;
    path_[-1] = &minus_one_;
    path_[0] = &root_;
    if (max_order_ >= 1 && make_tables()) return;
    if (max_order_ >= 1) {
        root_.children = static_cast<Node**>(arena_.allocate(sizeof(Node*) * context_count_));
        std::fill_n(root_.children, context_count_, nullptr);
    }
    // The starting contexts are those of a history of zeros.
    for (int k = 1; k <= max_order_; ++k) {
        path_[k] = new_context_node<Node>(arena_, k < max_order_ ? context_count_ : 0);
        path_[k - 1]->children[0] = path_[k];
    }
}

SymbolModel::~SymbolModel() = default;

bool SymbolModel::make_tables() {
    std::uint64_t nodes = 0, order_nodes = 1;
    for (int k = 1; k <= max_order_ && nodes <= MAX_FLAT_NODES; ++k) {
        order_nodes *= static_cast<std::uint64_t>(context_count_);
        nodes += order_nodes;
    }
    if (nodes > MAX_FLAT_NODES) return false;
    flat_ = static_cast<Node**>(arena_.allocate(sizeof(Node*) * (max_order_ + 1)));
    index_ = static_cast<std::uint32_t*>(arena_.allocate(sizeof(std::uint32_t) * (max_order_ + 1)));
    flat_[0] = &root_;
    index_[0] = 0;
    order_nodes = 1;
    for (int k = 1; k <= max_order_; ++k) {
        order_nodes *= static_cast<std::uint64_t>(context_count_);
        flat_[k] = static_cast<Node*>(arena_.allocate(sizeof(Node) * order_nodes));
        for (std::uint64_t i = 0; i < order_nodes; ++i) new (flat_[k] + i) Node{};
        index_[k] = 0;  // the starting contexts are those of a history of zeros
        path_[k] = flat_[k];
    }
    return true;
}

void SymbolModel::halve_counts() {
    // Each node is halved on its own, so the order of the chain is irrelevant.
    for (Node* n = counted_; n != nullptr; n = n->next_counted) halve_node(*n);
}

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
    n.peak >>= 1;
}

void SymbolModel::give_counts(Node& n) {
    if (symbol_count_ <= SMALL_SYMBOLS) {
        n.counts = n.small_counts;  // zeros from the start
        n.seen = &n.small_seen;
    } else {
        n.counts = static_cast<std::uint8_t*>(arena_.allocate(symbol_count_));
        std::memset(n.counts, 0, symbol_count_);
        const std::size_t words = flags_.size();
        n.seen = static_cast<std::uint64_t*>(arena_.allocate(sizeof(std::uint64_t) * words));
        std::fill_n(n.seen, words, 0);
    }
    n.next_counted = counted_;
    counted_ = &n;
}

}  // namespace tessary
