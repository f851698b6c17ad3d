#pragma once

namespace tessary {

// Step "Calculating zero dist lists": nonzero_inner, nonzero_row and
// nonzero_column of every block. Always true.
bool calculate_zero_distribution();

}  // namespace tessary
