// Not built yet: every entry point ends the file with a fatal error.
#include "analysis/dct_tables.h"
#include "jpeg/failure_report.h"

namespace tessary {
const std::int32_t IDCT_BASIS_1D[64] = {};
std::int32_t idct_row_table[MAX_COMPONENTS][64];
std::int32_t idct_column_table[MAX_COMPONENTS][64];
bool adapt_dct_tables() { return fail("step \"Adapting DCT precalc. tables\" is not built yet"); }
}  // namespace tessary
