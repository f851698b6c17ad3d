#include "coder/binary_model.h"

#include <algorithm>
#include <new>

namespace tessary {

BinaryModel::BinaryModel(int context_count, int max_order)
    : context_count_(std::max(context_count, 1)), max_order_(std::max(max_order, -1)) {
    minus_one_.count[0] = minus_one_.count[1] = 1;
    minus_one_.total = 2;
    if (max_order_ < 0) {
        coding_ = &minus_one_;
        return;
    }
    coding_ = &root_;
    if (max_order_ == 0) return;  // shift_context is ignored, so no tree is needed
    std::uint64_t nodes = 1;
    for (int k = 0; k < max_order_ && nodes <= MAX_FLAT_NODES; ++k) nodes *= static_cast<std::uint64_t>(context_count_);
    if (nodes <= MAX_FLAT_NODES) {
        flat_ = static_cast<Node*>(arena_.allocate(sizeof(Node) * nodes));
        for (std::uint64_t i = 0; i < nodes; ++i) new (flat_ + i) Node{};
        index_ = static_cast<std::uint32_t*>(arena_.allocate(sizeof(std::uint32_t) * (max_order_ + 1)));
        std::fill_n(index_, max_order_ + 1, 0);  // a history of zeros
        coding_ = flat_;
        return;
    }
    path_ = static_cast<Node**>(arena_.allocate(sizeof(Node*) * (max_order_ + 1)));
    path_[0] = &root_;
    root_.children = static_cast<Node**>(arena_.allocate(sizeof(Node*) * context_count_));
    std::fill_n(root_.children, context_count_, nullptr);
    // The starting contexts are those of a history of zeros.
    for (int k = 1; k <= max_order_; ++k) {
        path_[k] = new_context_node<Node>(arena_, k < max_order_ ? context_count_ : 0);
        path_[k - 1]->children[0] = path_[k];
    }
    coding_ = path_[max_order_];
}

BinaryModel::~BinaryModel() = default;

void BinaryModel::halve_counts() {
    // Each node is halved on its own, so the order of the chain is irrelevant.
    // The order -1 node never joins the chain.
    for (Node* n = counted_; n != nullptr; n = n->next_counted) halve_node(*n);
}

void BinaryModel::halve_node(Node& n) {
    n.count[0] = static_cast<std::uint16_t>(std::max(n.count[0] / 2, 1));
    n.count[1] = static_cast<std::uint16_t>(std::max(n.count[1] / 2, 1));
    n.total = static_cast<std::uint16_t>(n.count[0] + n.count[1]);
}

void BinaryModel::give_counts(Node& n) {
    n.count[0] = n.count[1] = 1;
    n.total = 2;
    n.next_counted = counted_;
    counted_ = &n;
}

}  // namespace tessary
