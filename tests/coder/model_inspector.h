// Read-only view of the models' private state for the unit tests.
#pragma once
#include <vector>

#include "coder/binary_model.h"
#include "coder/symbol_model.h"

namespace tessary {

struct ModelInspector {
    struct SymbolNode {
        bool has_counts;
        std::vector<int> counts;  // empty when the node has none yet
        int peak;
        int bound;
    };
    // The current node of `order` (-1 .. max_order).
    static SymbolNode symbol_node(const SymbolModel& m, int order) {
        const SymbolModel::Node& n = *m.path_[order];
        SymbolNode view{n.counts != nullptr, {}, n.peak, n.bound};
        if (n.counts != nullptr) view.counts.assign(n.counts, n.counts + m.symbol_count_);
        return view;
    }
    // {count of 0, count of 1, total} of the node the model codes with next.
    static std::vector<int> bit_counts(const BinaryModel& m) {
        const BinaryModel::Node& n = *m.coding_;
        return {n.count[0], n.count[1], n.total};
    }
};

}  // namespace tessary
