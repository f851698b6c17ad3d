// Adaptive model of one yes/no decision, coded in the node of its highest
// order (counts start at 1 and 1), with the same context tree as SymbolModel.
#pragma once

namespace tessary {

class BinaryModel {
public:
    BinaryModel(int context_count, int max_order);
    ~BinaryModel();
    BinaryModel(const BinaryModel&) = delete;
    BinaryModel& operator=(const BinaryModel&) = delete;

    void shift_context(int c);  // ignored when c < 0 or max_order < 1
    void halve_counts();

private:
    friend class ArithmeticEncoder;
    friend class ArithmeticDecoder;
    struct Node;
    int context_count_;
    int max_order_;
    // ... further private state added by the implementation.
};

}  // namespace tessary
