#include "analysis/zero_distribution.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "jpeg/image_state.h"
#include "jpeg/zigzag.h"

namespace tessary {

// Adds 1 to counts[b] for every non-zero plane[b]; plane by plane keeps the
// memory access sequential.
static void count_nonzero(const std::int16_t* plane, std::uint8_t* counts, int count) {
    for (int b = 0; b < count; ++b) counts[b] = static_cast<std::uint8_t>(counts[b] + (plane[b] != 0));
}

bool calculate_zero_distribution() {
    for (int c = 0; c < image.component_count && c < MAX_COMPONENTS; ++c) {
        std::vector<std::uint8_t>& inner = image.nonzero_inner[c];
        std::vector<std::uint8_t>& row = image.nonzero_row[c];
        std::vector<std::uint8_t>& column = image.nonzero_column[c];
        int count = std::max(image.components[c].block_count, 0);
        count = std::min({count, static_cast<int>(inner.size()), static_cast<int>(row.size()),
                          static_cast<int>(column.size())});
        // All three restart from zero, so a second run gives the same counts.
        std::fill(inner.begin(), inner.begin() + count, 0);
        std::fill(row.begin(), row.begin() + count, 0);
        std::fill(column.begin(), column.begin() + count, 0);
        for (int k = 1; k < 64; ++k) {
            const std::vector<std::int16_t>& plane = image.coefficients[c].planes[k];
            const int n = ZIGZAG_TO_NATURAL[k];
            std::uint8_t* counts = n % 8 == 0 ? column.data() : n < 8 ? row.data() : inner.data();
            count_nonzero(plane.data(), counts, std::min(count, static_cast<int>(plane.size())));
        }
    }
    return true;
}

}  // namespace tessary
