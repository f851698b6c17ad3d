#include "analysis/dct_tables.h"

#include "jpeg/image_state.h"
#include "jpeg/zigzag.h"

namespace tessary {

// Quantizer at natural position n of component c, cut to 0 from the cut-off
// on; a component without a table weighs nothing.
static std::int32_t edge_quantizer(const ImageState& image, int c, int n) {
    const std::uint16_t* table = image.components[c].quant_table;
    if (!table) return 0;
    const std::int32_t q = table[NATURAL_TO_ZIGZAG[n]];
    return q >= EDGE_QUANTIZER_CUTOFF ? 0 : q;
}

bool adapt_dct_tables(const ImageState& image, DctTables& dct) {
    const int count = image.component_count < MAX_COMPONENTS ? image.component_count : MAX_COMPONENTS;
    for (int c = 0; c < count; ++c) {
        std::int32_t row_q[8], column_q[8];
        for (int i = 0; i < 8; ++i) {
            row_q[i] = edge_quantizer(image, c, i);
            column_q[i] = edge_quantizer(image, c, 8 * i);
        }
        for (int m = 0; m < 64; ++m) {
            dct.row[c][m] = row_q[m % 8] * IDCT_BASIS_1D[m];
            dct.column[c][m] = column_q[m % 8] * IDCT_BASIS_1D[m];
        }
    }
    return true;
}

}  // namespace tessary
