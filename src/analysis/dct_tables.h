#pragma once
#include <cstdint>

#include "jpeg/image_state.h"

namespace tessary {

// IDCT_BASIS_1D[x*8 + u] = round(2048 * C(u) * cos((2x+1) u pi / 16)).
extern const std::int32_t IDCT_BASIS_1D[64];
extern std::int32_t idct_row_table[MAX_COMPONENTS][64];
extern std::int32_t idct_column_table[MAX_COMPONENTS][64];

// Step "Adapting DCT precalc. tables". Always true.
bool adapt_dct_tables();

}  // namespace tessary
