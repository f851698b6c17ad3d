// One-dimensional inverse DCT weights along the first row and column of a
// block, with the dequantization folded in. The DC prediction uses them to
// reconstruct the samples on a block's edges.
#pragma once
#include <cstdint>

#include "jpeg/image_state.h"

namespace tessary {

// IDCT_BASIS_1D[x*8 + u] = round(2048 * C(u) * cos((2x+1) u pi / 16)),
// C(0) = 1/2, C(u) = 1/sqrt(2) otherwise.
constexpr std::int32_t IDCT_BASIS_1D[64] = {
    1024, 1420, 1338, 1204, 1024, 805,   554,   283,
    1024, 1204, 554,  -283, -1024, -1420, -1338, -805,
    1024, 805,  -554, -1420, -1024, 283,  1338,  1204,
    1024, 283,  -1338, -805, 1024, 1204,  -554,  -1420,
    1024, -283, -1338, 805,  1024, -1204, -554,  1420,
    1024, -805, -554, 1420,  -1024, -283, 1338,  -1204,
    1024, -1204, 554, 283,   -1024, 1420, -1338, 805,
    1024, -1420, 1338, -1204, 1024, -805, 554,   -283};

constexpr bool idct_basis_has_cosine_symmetry() {
    // Sample x and 7 - x agree at even frequencies and are opposite at odd ones.
    for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u) {
            const std::int32_t mirrored = IDCT_BASIS_1D[(7 - x) * 8 + u];
            if (IDCT_BASIS_1D[x * 8 + u] != (u % 2 ? -mirrored : mirrored)) return false;
        }
    return true;
}
constexpr bool idct_basis_starts_with(const std::int32_t (&first)[8], const std::int32_t (&second)[8]) {
    for (int u = 0; u < 8; ++u)
        if (IDCT_BASIS_1D[u] != first[u] || IDCT_BASIS_1D[8 + u] != second[u]) return false;
    return true;
}
static_assert(idct_basis_starts_with({1024, 1420, 1338, 1204, 1024, 805, 554, 283},
                                     {1024, 1204, 554, -283, -1024, -1420, -1338, -805}),
              "first rows of the inverse DCT basis");
static_assert(idct_basis_has_cosine_symmetry(), "inverse DCT basis must be symmetric");

// Quantizers at or above this weigh 0 in the edge tables.
constexpr int EDGE_QUANTIZER_CUTOFF = 2048;

// The one-dimensional weights with the dequantization folded in, per component.
struct DctTables {
    std::int32_t row[MAX_COMPONENTS][64] = {};
    std::int32_t column[MAX_COMPONENTS][64] = {};
};

// Step "Adapting DCT precalc. tables": builds `dct` for every component of
// the frame from its quantization table. Always true.
//   dct.row[c][x*8 + u] = q(0, u) * IDCT_BASIS_1D[x*8 + u]: weights of the
//     row-0 coefficients for the sample mean of column x;
//   dct.column[c][y*8 + v] = q(v, 0) * IDCT_BASIS_1D[y*8 + v]: weights of
//     the column-0 coefficients for the sample mean of row y.
bool adapt_dct_tables(const ImageState& image, DctTables& dct);

}  // namespace tessary
