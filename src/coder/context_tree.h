// The context tree both models share: path[k] is the current node of order k
// (0 = the root), reached from the root through the last k context values.
#pragma once
#include <algorithm>
#include <new>

#include "coder/node_arena.h"

namespace tessary {

// @return a fresh node from `arena` with a children table of `children`
// null entries (none when `children` is 0). Node needs a `children` member.
template <class Node>
Node* new_context_node(NodeArena& arena, int children) {
    Node* node = new (arena.allocate(sizeof(Node))) Node{};
    if (children > 0) {
        node->children = static_cast<Node**>(arena.allocate(sizeof(Node*) * children));
        std::fill_n(node->children, children, nullptr);
    }
    return node;
}

// Pushes context value c (REQUIRES: 0 <= c < context_count, max_order >= 1).
// Runs from the top order down so each order takes its child from the old
// node of the order below; missing children are made on the spot.
template <class Node>
inline void shift_context_path(Node** path, int max_order, int c, int context_count, NodeArena& arena) {
    for (int k = max_order; k >= 1; --k) {
        Node*& child = path[k - 1]->children[c];
        if (child == nullptr) child = new_context_node<Node>(arena, k < max_order ? context_count : 0);
        path[k] = child;
    }
}

}  // namespace tessary
