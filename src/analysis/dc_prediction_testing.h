// The pieces of the DC prediction, for the unit tests that check them one by
// one. Outside the tests only analysis/dc_prediction.cpp uses them.
#pragma once

namespace tessary {

struct DctTables;
struct ImageState;

// @return ceil(1024 / q0) for the DC quantizer q0, 0 when q0 is 0: the bound
// of every DC value and of every residual (unless the image's wide_dc is larger).
int dc_limit_for(int q0);

// 8192 times the mean of the samples in column x (0..7) of block b of
// component c, from its row-0 coefficients (DC included), wrapping in 32 bits.
int row_edge(const ImageState& image, const DctTables& dct, int c, int b, int x);
// 8192 times the mean of the samples in row y (0..7) of block b, from its
// column-0 coefficients (DC included), wrapping in 32 bits.
int column_edge(const ImageState& image, const DctTables& dct, int c, int b, int y);
// Predicted DC of block b of component c in quantized units, from the edges of
// blocks b - 1 and b - block_columns and the block's own AC coefficients.
// 0 for block 0 and when the DC quantizer is 0. Needs adapt_dct_tables().
int predict_dc(const ImageState& image, const DctTables& dct, int c, int b);

// value / q0 rounded toward zero as the prediction divides, for q0 in
// 1..65535 and |value| <= 2^23.
int divide_by_quantizer(int value, int q0);

}  // namespace tessary
