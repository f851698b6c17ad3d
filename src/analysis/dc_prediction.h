#pragma once

namespace tessary {

// @return ceil(1024 / q0) for the DC quantizer q0, 0 when q0 is 0.
int dc_limit_for(int q0);

// Step "Applying prediction to DC" (compression). Always true.
bool apply_dc_prediction();
// Step "Removing prediction from DC" (decompression). Always true.
bool remove_dc_prediction();

int row_edge(int c, int b, int x);
int column_edge(int c, int b, int y);
int predict_dc(int c, int b);

}  // namespace tessary
