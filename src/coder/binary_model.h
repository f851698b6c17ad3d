// Adaptive model of one yes/no decision, coded in the node of its highest
// order (counts start at 1 and 1), with the same context tree as SymbolModel.
#pragma once
#include <cstdint>

#include "coder/context_tree.h"
#include "coder/node_arena.h"

namespace tessary {

class BinaryModel {
public:
    // REQUIRES: context_count >= 1, max_order >= -1.
    BinaryModel(int context_count, int max_order);
    ~BinaryModel();
    BinaryModel(const BinaryModel&) = delete;
    BinaryModel& operator=(const BinaryModel&) = delete;

    void shift_context(int c);  // ignored when c < 0 or max_order < 1 (and when c >= context_count)
    void halve_counts();

private:
    friend class ArithmeticEncoder;
    friend class ArithmeticDecoder;
    friend struct ModelInspector;  // read-only view for the unit tests

    struct Node {
        Node** children = nullptr;     // context_count entries below the top order
        Node* next_counted = nullptr;  // chain of the nodes that have counts
        // [0, 0] until the node is first coded with; never below 1 after that.
        std::uint16_t count[2] = {0, 0};
        std::uint16_t total = 0;
    };
    static constexpr int MAX_COUNT = 255;

    // @return the node to code with, its counts made on first use.
    Node& coding_node() {
        if (coding_->total == 0) give_counts(*coding_);
        return *coding_;
    }
    static void update(Node& n, int bit) {
        ++n.total;
        if (++n.count[bit] == MAX_COUNT) halve_node(n);
    }
    void give_counts(Node& n);
    static void halve_node(Node& n);

    // Small models keep their top-order nodes in one table instead of a
    // tree: only the top order is ever coded with, so the node of the last
    // max_order context values is all that matters. index_[k] is the
    // table index of the last k values (index_[0] = 0).
    static constexpr std::uint32_t MAX_FLAT_NODES = 1 << 14;

    int context_count_;
    int max_order_;
    NodeArena arena_;
    Node minus_one_;
    Node root_;
    Node** path_ = nullptr;  // path_[k], k = 0 .. max_order (when max_order >= 1)
    Node* coding_ = nullptr;  // the current node of order max_order
    Node* counted_ = nullptr;
    Node* flat_ = nullptr;             // context_count^max_order nodes, or null
    std::uint32_t* index_ = nullptr;   // max_order + 1 entries, with flat_
};

inline void BinaryModel::shift_context(int c) {
    if (static_cast<unsigned>(c) >= static_cast<unsigned>(context_count_) || max_order_ < 1) return;
    if (flat_ != nullptr) {
        // The same recurrence as the tree's: order k from the old order k - 1.
        const auto cc = static_cast<std::uint32_t>(context_count_);
        const auto v = static_cast<std::uint32_t>(c);
        std::uint32_t top;
        switch (max_order_) {  // the common orders without the loop
            case 1:
                top = v;
                break;
            case 2:
                top = index_[1] * cc + v;
                index_[1] = v;
                break;
            case 3:
                top = index_[2] * cc + v;
                index_[2] = index_[1] * cc + v;
                index_[1] = v;
                break;
            default:
                for (int k = max_order_; k >= 2; --k) index_[k] = index_[k - 1] * cc + v;
                index_[1] = v;
                top = index_[max_order_];
        }
        coding_ = flat_ + top;
        return;
    }
    shift_context_path(path_, max_order_, c, context_count_, arena_);
    coding_ = path_[max_order_];
}

}  // namespace tessary
