// Adaptive model of one yes/no decision, coded in the node of its highest
// order (counts start at 1 and 1), with the same contexts as SymbolModel.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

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

    void shift_context(int c);          // ignored when c < 0 or max_order < 1 (and when c >= context_count)
    void shift_contexts(int a, int b);  // shift_context(a), then shift_context(b)
    void halve_counts();

    // A node's two counts. Every node starts at [1, 1]: halving leaves that
    // as it is, so a node never coded with behaves as one not made yet.
    struct Counts {
        std::uint8_t count[2];
    };
    // Loops that push a whole context tuple before every decision can find
    // its node by index instead: in a model of order 2 whose nodes form one
    // table (context_count <= 64), what coding uses after shift_contexts(a,
    // b) is pair_table()[a << context_bits() | b], for a and b below
    // context_count; in one of order 1 (a table), it is pair_table()[a].
    // Coding with such a node leaves the pushed contexts as they were.
    // @return null for other models.
    Counts* pair_table() const { return max_order_ >= 1 && max_order_ <= 2 ? table_ : nullptr; }
    int context_bits() const { return bits_; }
    // The node the next decision codes with, for the pushed contexts.
    Counts& node() { return coding_counts(); }
    // The same where finding it takes no call (always in a table; in the
    // hash table, a context seen before that sits in its first slot), else null.
    Counts* node_at_hand() {
        if (table_ != nullptr) return &table_[context_];
        if (!slots_.empty()) {
            Slot& slot = slots_[slot_of(context_ + 1, slot_bits_)];
            if (slot.key == context_ + 1) return &slot.counts;
        }
        return nullptr;
    }

private:
    friend class ArithmeticEncoder;
    friend class ArithmeticDecoder;
    friend class LocalEncoder;
    friend class LocalDecoder;
    friend struct ModelInspector;  // read-only view for the unit tests
    static constexpr int MAX_COUNT = 255;

    // Only the top order is ever coded with, so the node of the last
    // max_order context values is all that matters: it is found by index,
    // each value taking `bits_` bits of the index. Index spaces up to
    // FLAT_BITS bits are one table. Larger ones (the edge coefficients' high
    // bits use a few thousand of 2^21) keep the nodes used in a hash table;
    // beyond 32 bits the contexts are a tree.
    static constexpr int FLAT_BITS = 12;
    static constexpr int HASHED_BITS = 32;
    struct Slot {
        std::uint32_t key;  // index + 1; 0 for a free slot
        Counts counts;
    };
    static std::uint32_t slot_of(std::uint32_t key, int bits) { return (key * 0x9E3779B1u) >> (32 - bits); }

    struct TreeNode {
        TreeNode** children = nullptr;  // context_count entries below the top order
        TreeNode* next = nullptr;       // chain of all nodes, for halve_counts
        Counts counts = {{1, 1}};
    };

    // @return the counts to code with.
    Counts& coding_counts() {
        Counts* counts = node_at_hand();
        return counts != nullptr ? *counts : sparse_counts();
    }
    static void update(Counts& n, int bit) {
        if (++n.count[bit] == MAX_COUNT) halve(n);
    }
    static void halve_all(Counts* nodes, std::size_t n);
    // Each count to max(count / 2, 1). Inline, though it runs once in about
    // 250 updates of a node: a call in the coding loops would have them
    // keep the coder's state out of registers.
    static void halve(Counts& n) {
        for (std::uint8_t& c : n.count) c = static_cast<std::uint8_t>(std::max(c >> 1, 1));
    }
    // The counts of the hash table's context (made if new), or of the
    // tree's current node.
    Counts& sparse_counts();
    void grow_slots();
    void shift_tree(int c);
    Counts* new_counts(std::size_t n);

    std::uint32_t context_ = 0;  // index of the last max_order context values (a history of zeros at first)
    std::uint32_t mask_ = 0;
    // Context values below it index the tables; all others (the tree's, and
    // those shift_context ignores) take shift_tree.
    std::uint32_t limit_ = 0;
    int bits_ = 0;
    int max_order_;
    Counts* table_ = nullptr;
    std::vector<Slot> slots_;  // at most half used
    std::uint32_t slots_used_ = 0;
    int slot_bits_ = 0;
    TreeNode** path_ = nullptr;   // path_[k], k = 0 .. max_order, with the tree
    TreeNode* coding_ = nullptr;  // the tree's current top-order node
    TreeNode* nodes_ = nullptr;   // chain of the tree's nodes
    Counts single_ = {{1, 1}};    // the only node when max_order < 1
    int context_count_;
    NodeArena arena_;
};

inline void BinaryModel::shift_context(int c) {
    if (static_cast<unsigned>(c) < limit_) {
        context_ = ((context_ << bits_) | static_cast<std::uint32_t>(c)) & mask_;
        return;
    }
    shift_tree(c);
}

inline void BinaryModel::shift_contexts(int a, int b) {
    // a | b is no smaller than either: below the limit, both are.
    if ((static_cast<unsigned>(a) | static_cast<unsigned>(b)) < limit_) {
        const std::uint32_t pushed =
            (((context_ << bits_) | static_cast<std::uint32_t>(a)) << bits_) | static_cast<std::uint32_t>(b);
        context_ = pushed & mask_;
        return;
    }
    shift_context(a);
    shift_context(b);
}

}  // namespace tessary
