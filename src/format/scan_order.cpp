// Frequency scan order: the AC positions sorted by ascending zero count,
// sent as ranks among the positions not yet placed, with a stop symbol once
// the rest follows in ascending order.
#include <cstdint>

#include "coder/symbol_model.h"
#include "format/segments.h"
#include "jpeg/failure_report.h"
#include "jpeg/image_state.h"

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

// Stable ascending sort of the AC positions by their number of zero blocks.
void compute_scan_order(int c, std::uint8_t* order) {
    std::uint32_t zeros[64] = {};
    const int blocks = image.components[c].block_count;
    for (int z = 1; z < 64; ++z) {
        const std::int16_t* plane = image.coefficients[c].planes[z].data();
        std::uint32_t count = 0;
        for (int b = 0; b < blocks; ++b) count += plane[b] == 0;
        zeros[z] = count;
    }
    order[0] = 0;
    for (int i = 1; i < 64; ++i) {  // insertion sort: stable, 63 entries
        const std::uint8_t z = static_cast<std::uint8_t>(i);
        int j = i;
        while (j > 1 && zeros[order[j - 1]] > zeros[z]) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = z;
    }
}

bool encode_order(ArithmeticEncoder& coder, const std::uint8_t* order) {
    SymbolModel model(64, 64, 1);
    FreeList free;
    for (int i = 1; i < 64; ++i) {
        model.exclude_above(free.count);
        if (free.is_tail(order, i)) break;
        const int rank = free.rank_of(order[i]);
        coder.encode_symbol(model, rank);
        model.shift_context(rank);
        free.remove(order[i]);
    }
    if (free.count > 0) coder.encode_symbol(model, STOP);
    return true;
}

bool decode_order(ArithmeticDecoder& coder, std::uint8_t* order) {
    SymbolModel model(64, 64, 1);
    FreeList free;
    order[0] = 0;
    for (int i = 1; i < 64; ++i) {
        model.exclude_above(free.count);
        const int rank = coder.decode_symbol(model);
        if (coder.corrupt() || rank < 0 || rank > free.count) return fail("%s", CORRUPT_TSY_DATA);
        model.shift_context(rank);
        if (rank == STOP) {
            free.fill_tail(order, i);
            return true;
        }
        order[i] = static_cast<std::uint8_t>(free.take(rank));
    }
    return true;
}

}  // namespace

bool encode_scan_order(ArithmeticEncoder& coder, int component) {
    std::uint8_t* order = image.scan_order[component].data();
    compute_scan_order(component, order);
    return reporting_out_of_memory([&] { return encode_order(coder, order); });
}

bool decode_scan_order(ArithmeticDecoder& coder, int component) {
    return reporting_out_of_memory([&] { return decode_order(coder, image.scan_order[component].data()); });
}

}  // namespace tessary
