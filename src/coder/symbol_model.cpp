#include "coder/symbol_model.h"

#include <algorithm>
#include <cstring>

namespace tessary {

SymbolModel::SymbolModel(int symbol_count, int context_count, int max_order)
    : symbol_count_(std::clamp(symbol_count, 1, 65535)),
      context_count_(std::max(context_count, 1)),
      max_order_(std::max(max_order, 0)),
      remaining_(symbol_count_),
      limit_(symbol_count_),
      flags_((symbol_count_ + 63) / 64, 0),
      totals_(symbol_count_ + 2, 0) {
    minus_one_.counts = static_cast<std::uint8_t*>(arena_.allocate(symbol_count_));
    std::memset(minus_one_.counts, 1, symbol_count_);
    minus_one_.bound = static_cast<std::uint16_t>(symbol_count_);
    minus_one_.peak = 1;

    Node** orders = static_cast<Node**>(arena_.allocate(sizeof(Node*) * (max_order_ + 2)));
    path_ = orders + 1;
    path_[-1] = &minus_one_;
    path_[0] = &root_;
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

void SymbolModel::exclude_above(int n) {
    if (n >= limit_ - 1) return;
    const int first = n < 0 ? 0 : n + 1;
    // Between symbols nothing else is excluded, so the cut-off alone says
    // how many symbols this removes.
    remaining_ -= limit_ - first;
    limit_ = first;
}

void SymbolModel::halve_counts() {
    // Each node is halved on its own, so the order of the chain is irrelevant.
    for (Node* n = counted_; n != nullptr; n = n->next_counted) halve_node(*n);
}

void SymbolModel::halve_node(Node& n) {
    int bound = 0;
    for (int j = 0; j < n.bound; ++j) {
        n.counts[j] >>= 1;
        if (n.counts[j] != 0) bound = j + 1;
    }
    n.bound = static_cast<std::uint16_t>(bound);
    n.peak >>= 1;
}

void SymbolModel::give_counts(Node& n) {
    n.counts = static_cast<std::uint8_t*>(arena_.allocate(symbol_count_));
    std::memset(n.counts, 0, symbol_count_);
    n.next_counted = counted_;
    counted_ = &n;
}

}  // namespace tessary
