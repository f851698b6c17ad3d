// DC prediction: each block's DC value is replaced by its difference from a
// value predicted from the facing edges of its upper and left neighbours, so
// that smooth images leave small residuals. Works in place on plane 0.
#pragma once

namespace tessary {

struct CodecContext;

// @return ceil(1024 / q0) for the DC quantizer q0, 0 when q0 is 0: the bound
// of every DC value and of every residual.
int dc_limit_for(int q0);

// Step "Applying prediction to DC" (compression): DC values become residuals,
// last block first. A component whose DC quantizer is 0 is left as it is.
// Always true.
bool apply_dc_prediction(CodecContext& ctx);
// Step "Removing prediction from DC" (decompression): the exact inverse of
// apply_dc_prediction(), first block first. Always true.
bool remove_dc_prediction(CodecContext& ctx);

// 8192 times the mean of the samples in column x (0..7) of block b of
// component c, from its row-0 coefficients (DC included), wrapping in 32 bits.
int row_edge(const CodecContext& ctx, int c, int b, int x);
// 8192 times the mean of the samples in row y (0..7) of block b, from its
// column-0 coefficients (DC included), wrapping in 32 bits.
int column_edge(const CodecContext& ctx, int c, int b, int y);
// Predicted DC of block b of component c in quantized units, from the edges of
// blocks b - 1 and b - block_columns and the block's own AC coefficients.
// 0 for block 0 and when the DC quantizer is 0. Needs adapt_dct_tables().
int predict_dc(const CodecContext& ctx, int c, int b);

}  // namespace tessary
