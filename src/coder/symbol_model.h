// Adaptive multi-symbol model: a chain of context orders from max_order down
// to 0, then an order -1 where every symbol has count 1. Unseen symbols
// escape to the order below; symbols seen in a higher order are excluded.
#pragma once
#include <cstdint>
#include <vector>

namespace tessary {

class SymbolModel {
public:
    SymbolModel(int symbol_count, int context_count, int max_order);
    ~SymbolModel();
    SymbolModel(const SymbolModel&) = delete;
    SymbolModel& operator=(const SymbolModel&) = delete;

    // Pushes context value c (ignored when c < 0 or max_order < 1).
    // REQUIRES: c < context_count.
    void shift_context(int c);
    // Makes every symbol above n impossible for the next coded symbol only.
    void exclude_above(int n);
    // Halves the counts of every node of order 0 and above.
    void halve_counts();

    int symbol_count() const { return symbol_count_; }

private:
    friend class ArithmeticEncoder;
    friend class ArithmeticDecoder;
    // Implementation details are the coder's own; see symbol_model.cpp.
    struct Node;
    int symbol_count_;
    int context_count_;
    int max_order_;
    // ... further private state added by the implementation.
};

}  // namespace tessary
