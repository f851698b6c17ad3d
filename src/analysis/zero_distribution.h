#pragma once

namespace tessary {

struct ImageState;

// Step "Calculating zero dist lists": per block, nonzero_inner, nonzero_row
// and nonzero_column, and inner_max_x / inner_max_y, the highest column and
// row (1..7) holding a non-zero inner value (0 when there is none); per
// component, scan_order: the AC positions by ascending number of zero
// blocks, equal counts in zigzag order. Always true.
bool calculate_zero_distribution(ImageState& image);

}  // namespace tessary
