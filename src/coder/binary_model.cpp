/*
 * Stores the two-count nodes by how many bits the last max_order context values take, and finds or
 * makes the node to code with. Up to 12 bits index an array, up to 32 key a growing hash table,
 * and wider contexts walk a tree built in the arena. The constructor's choice is final: later
 * calls tell the kinds apart by table_, slots_ and path_.
 */
#include "coder/binary_model.h"

#include <algorithm>
#include <cstring>

namespace tessary {

namespace {

// Smallest width that holds 0 .. values - 1: 64 gives 6, 65 gives 7, 1 gives 0.
int bits_for(int values) {
    int bits = 0;
    while (bits < 31 && (std::uint32_t(1) << bits) < static_cast<std::uint32_t>(values)) ++bits;
    return bits;
}

}  // namespace

// A vector at a time.
void BinaryModel::halve_all(Counts* nodes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) halve(nodes[i]);
}

BinaryModel::BinaryModel(int context_count, int max_order)
    : max_order_(std::max(max_order, -1)), context_count_(std::max(context_count, 1)) {
    if (max_order_ < 1) {
        table_ = &single_;  // shift_context is ignored, so one node is all there is
        return;
    }
    bits_ = bits_for(context_count_);
    const long index_bits = static_cast<long>(bits_) * max_order_;
    if (index_bits <= HASHED_BITS) {
        limit_ = static_cast<std::uint32_t>(context_count_);
        // Shifted in 64 bits because index_bits can be 32, where the mask becomes all ones.
        mask_ = static_cast<std::uint32_t>((std::uint64_t(1) << index_bits) - 1);
        if (index_bits <= FLAT_BITS) {
            table_ = new_counts(std::size_t(mask_) + 1);
        } else {
            slot_bits_ = 10;
            slots_.assign(std::size_t(1) << slot_bits_, Slot{0, {{1, 1}}});
        }
        return;
    }
    path_ = static_cast<TreeNode**>(arena_.allocate(sizeof(TreeNode*) * (max_order_ + 1)));
    // The starting contexts are those of a history of zeros.
    path_[0] = new_context_node<TreeNode>(arena_, context_count_);
    nodes_ = path_[0];
    for (int k = 1; k <= max_order_; ++k) {
        TreeNode* node = new_context_node<TreeNode>(arena_, k < max_order_ ? context_count_ : 0);
        node->next = nodes_;
        nodes_ = node;
        path_[k - 1]->children[0] = node;
        path_[k] = node;
    }
    coding_ = path_[max_order_];
}

BinaryModel::~BinaryModel() = default;

BinaryModel::Counts* BinaryModel::new_counts(std::size_t n) {
    auto* counts = static_cast<Counts*>(arena_.allocate(sizeof(Counts) * n));
    // Filling by bytes works because each count is a single byte.
    std::memset(counts, 1, sizeof(Counts) * n);
    return counts;
}

BinaryModel::Counts& BinaryModel::sparse_counts() {
    if (path_ != nullptr) return coding_->counts;
    const std::uint32_t key = context_ + 1;
    for (;;) {
        const std::uint32_t mask = (1u << slot_bits_) - 1;
        for (std::uint32_t i = slot_of(key, slot_bits_);; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.key == key) return slot.counts;
            if (slot.key != 0) continue;
            // With 1024 slots the 512th context still fits and the 513th grows the table. The free
            // half is what ends a probe for an absent key. Growing moves the slots, so a reference
            // returned earlier does not survive it.
            if (2 * (slots_used_ + 1) > slots_.size()) break;  // full enough: grow first
            ++slots_used_;
            slot.key = key;  // a new context, at [1, 1]
            return slot.counts;
        }
        grow_slots();
    }
}

void BinaryModel::grow_slots() {
    std::vector<Slot> old(std::size_t(1) << (slot_bits_ + 1), Slot{0, {{1, 1}}});
    old.swap(slots_);
    ++slot_bits_;
    const std::uint32_t mask = (1u << slot_bits_) - 1;
    for (const Slot& slot : old) {
        if (slot.key == 0) continue;
        // Keys are distinct, so the first free slot will do without comparing, and slots_used_
        // stays as it was.
        std::uint32_t i = slot_of(slot.key, slot_bits_);
        while (slots_[i].key != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void BinaryModel::shift_tree(int c) {
    if (path_ == nullptr || static_cast<unsigned>(c) >= static_cast<unsigned>(context_count_)) return;  // ignored
    // From the top order down, so each order takes its child from the old
    // node of the order below.
    for (int k = max_order_; k >= 1; --k) {
        // In order 2, pushing 5 sets path_[2] to child 5 of the old path_[1], then path_[1] to
        // child 5 of the root, which itself stays.
        TreeNode*& child = path_[k - 1]->children[c];
        if (child == nullptr) {
            child = new_context_node<TreeNode>(arena_, k < max_order_ ? context_count_ : 0);
            child->next = nodes_;
            nodes_ = child;
        }
        path_[k] = child;
    }
    coding_ = path_[max_order_];
}

void BinaryModel::halve_counts() {
    if (max_order_ < 0) return;  // the order -1 node is never halved
    if (table_ != nullptr) {
        halve_all(table_, table_ == &single_ ? 1 : std::size_t(mask_) + 1);
        return;
    }
    // Only one of these loops finds work: a tree leaves slots_ empty, a hash table leaves nodes_
    // null.
    for (Slot& slot : slots_) halve(slot.counts);  // free slots stay at [1, 1]
    for (TreeNode* n = nodes_; n != nullptr; n = n->next) halve(n->counts);
}

}  // namespace tessary
