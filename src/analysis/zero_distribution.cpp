#include "analysis/zero_distribution.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/dispatch.h"
#include "jpeg/image_state.h"
#include "jpeg/zigzag.h"

namespace tessary {

// Blocks are counted in stretches whose counts stay in the cache while all
// the planes pass over them; the totals of a stretch fit 16 bits, which keeps
// the vectorized loops narrow.
constexpr int STRETCH = 4096;

// Adds 1 to counts[b] for every non-zero plane[b], count <= STRETCH.
// @return the number of zeros.
TESSARY_DISPATCH static int count_nonzero(const std::int16_t* plane, std::uint8_t* counts, int count) {
    std::uint16_t nonzero_total = 0;
    for (int b = 0; b < count; ++b) {
        const std::uint8_t nonzero = plane[b] != 0;
        counts[b] = static_cast<std::uint8_t>(counts[b] + nonzero);
        nonzero_total = static_cast<std::uint16_t>(nonzero_total + nonzero);
    }
    return count - nonzero_total;
}

// count_nonzero() for the inner plane at column x, row y, which also raises
// max_x[b] and max_y[b] to x and y where plane[b] is non-zero.
TESSARY_DISPATCH static int count_inner(const std::int16_t* plane, std::uint8_t* counts, std::uint8_t* max_x,
                                        std::uint8_t* max_y, int count, int x, int y) {
    const auto column = static_cast<std::uint8_t>(x);
    const auto row = static_cast<std::uint8_t>(y);
    std::uint16_t nonzero_total = 0;
    for (int b = 0; b < count; ++b) {
        const std::uint8_t nonzero = plane[b] != 0;
        counts[b] = static_cast<std::uint8_t>(counts[b] + nonzero);
        max_x[b] = std::max<std::uint8_t>(max_x[b], static_cast<std::uint8_t>(nonzero * column));
        max_y[b] = std::max<std::uint8_t>(max_y[b], static_cast<std::uint8_t>(nonzero * row));
        nonzero_total = static_cast<std::uint16_t>(nonzero_total + nonzero);
    }
    return count - nonzero_total;
}

// Stable ascending sort of the AC positions 1..63 by their number of zero blocks.
static void sort_by_zeros(const std::uint32_t (&zeros)[64], std::array<std::uint8_t, 64>& order) {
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

bool calculate_zero_distribution(ImageState& image) {
    for (int c = 0; c < image.component_count && c < MAX_COMPONENTS; ++c) {
        std::vector<std::uint8_t>& inner = image.nonzero_inner[c];
        std::vector<std::uint8_t>& row = image.nonzero_row[c];
        std::vector<std::uint8_t>& column = image.nonzero_column[c];
        std::vector<std::uint8_t>& max_x = image.inner_max_x[c];
        std::vector<std::uint8_t>& max_y = image.inner_max_y[c];
        int count = std::max(image.components[c].block_count, 0);
        count = std::min({count, static_cast<int>(inner.size()), static_cast<int>(row.size()),
                          static_cast<int>(column.size()), static_cast<int>(max_x.size()),
                          static_cast<int>(max_y.size())});
        // Everything restarts from zero, so a second run gives the same result.
        for (std::vector<std::uint8_t>* v : {&inner, &row, &column, &max_x, &max_y})
            std::fill(v->begin(), v->begin() + count, 0);
        std::uint32_t zeros[64] = {};
        for (int from = 0; from < count; from += STRETCH) {
            for (int k = 1; k < 64; ++k) {
                const auto& plane = image.coefficients[c].planes[k];
                const int n = ZIGZAG_TO_NATURAL[k];
                const int x = n % 8, y = n / 8;
                const int blocks = std::min({count, static_cast<int>(plane.size()), from + STRETCH}) - from;
                if (blocks <= 0) continue;
                const std::int16_t* values = plane.data() + from;
                const int zero_blocks =
                    x == 0 || y == 0
                        ? count_nonzero(values, (x == 0 ? column.data() : row.data()) + from, blocks)
                        : count_inner(values, inner.data() + from, max_x.data() + from, max_y.data() + from, blocks,
                                      x, y);
                zeros[k] += static_cast<std::uint32_t>(zero_blocks);
            }
        }
        sort_by_zeros(zeros, image.scan_order[c]);
    }
    return true;
}

}  // namespace tessary
