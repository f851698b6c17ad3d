// Read-only view of the models' private state for the unit tests.
#pragma once
#include <vector>

#include "coder/binary_model.h"
#include "coder/symbol_model.h"

namespace tessary {

struct ModelInspector {
    struct SymbolNode {
        std::vector<int> counts;  // all 0 for a node not counted in yet
        int peak;
        int bound;  // one more than the highest symbol with a count
    };
    // The current node of `order` (-1 .. max_order).
    static SymbolNode symbol_node(const SymbolModel& m, int order) {
        SymbolNode view{std::vector<int>(m.symbol_count_, 0), 0, 0};
        if (order < 0) {
            view.counts.assign(m.symbol_count_, 1);
            view.peak = 1;
        } else if (m.small_) {
            const SymbolModel::SmallNode& n = m.small_node(order);
            for (int s = 0; s < m.symbol_count_; ++s) view.counts[s] = n.v[s + 1] - SymbolModel::prefix(n, s);
            view.peak = static_cast<int>(SymbolModel::peak(n));
        } else {
            const SymbolModel::Node& n = *m.node(order);
            if (n.counts != nullptr) view.counts.assign(n.counts, n.counts + m.symbol_count_);
            view.peak = n.peak;
        }
        for (int s = 0; s < m.symbol_count_; ++s)
            if (view.counts[s] != 0) view.bound = s + 1;
        return view;
    }
    // {count of 0, count of 1, total} of the node the model codes with next.
    static std::vector<int> bit_counts(const BinaryModel& m) {
        const BinaryModel::Counts& n = const_cast<BinaryModel&>(m).coding_counts();
        return {n.count[0], n.count[1], n.count[0] + n.count[1]};
    }
};

}  // namespace tessary
