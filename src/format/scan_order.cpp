// Frequency scan order: the AC positions sorted by ascending zero count,
// sent as ranks among the positions not yet placed, with a stop symbol once
// the rest follows in ascending order.
#include <cstdint>

#include "coder/symbol_model.h"
#include "format/segment_coding.h"
#include "format/segments.h"

namespace tessary {
namespace {

constexpr int STOP = 0;

// Positions 1..63 not yet placed; entry p is p while free, 0 once placed.
struct FreeList {
    std::uint8_t entries[64];
    int count = 63;
    FreeList() {
        for (int p = 0; p < 64; ++p) entries[p] = static_cast<std::uint8_t>(p);
    }
    // 1-based rank of free position p among the free positions.
    int rank_of(int p) const {
        int rank = 1;
        for (int q = 1; q < p; ++q) rank += entries[q] != 0;
        return rank;
    }
    // The free position of 1-based rank r. REQUIRES: 1 <= r <= count.
    int take(int r) {
        int p = 0;
        while (r > 0) r -= entries[++p] != 0;
        remove(p);
        return p;
    }
    void remove(int p) {
        entries[p] = 0;
        --count;
    }
    // True when order[i..63] are the free positions in ascending order.
    bool is_tail(const std::uint8_t* order, int i) const {
        for (int p = 1; p < 64; ++p) {
            if (entries[p] == 0) continue;
            if (order[i++] != p) return false;
        }
        return true;
    }
    void fill_tail(std::uint8_t* order, int i) const {
        for (int p = 1; p < 64; ++p) {
            if (entries[p] != 0) order[i++] = static_cast<std::uint8_t>(p);
        }
    }
};

// The order is found by the zero distribution step and only coded here.
template <Direction D>
bool code_order(const SegmentParts& parts, SegmentCoder<D>& io, ArrayOf<D, std::uint8_t> order) {
    SymbolModel model(64, 64, 1);
    FreeList free;
    for (int i = 1; i < 64; ++i) {
        model.exclude_above(free.count);
        int rank = 0;
        if constexpr (encodes(D)) rank = free.is_tail(order, i) ? STOP : free.rank_of(order[i]);
        rank = io.symbol(model, rank);
        if (io.corrupt() || rank < 0 || rank > free.count) return corrupt_data(parts.report);
        model.shift_context(rank);
        if (rank == STOP) {
            if constexpr (D == Direction::decode) free.fill_tail(order, i);
            return true;
        }
        const int position = free.take(rank);
        if constexpr (D == Direction::decode) order[i] = static_cast<std::uint8_t>(position);
    }
    return true;
}

}  // namespace

bool encode_scan_order(const SegmentParts& parts, ArithmeticEncoder& coder, int component) {
    const std::uint8_t* order = parts.image.scan_order[component].data();
    SegmentCoder io(coder);
    return code_order(parts, io, order);
}

bool decode_scan_order(const SegmentParts& parts, ArithmeticDecoder& coder, int component) {
    std::uint8_t* order = parts.image.scan_order[component].data();
    order[0] = 0;
    SegmentCoder io(coder);
    return code_order(parts, io, order);
}

}  // namespace tessary
