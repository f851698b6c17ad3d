// DC prediction: each block's DC value is replaced by its difference from a
// value predicted from the facing edges of its upper and left neighbours, so
// that smooth images leave small residuals. Works in place on plane 0.
#pragma once

namespace tessary {

struct DctTables;
struct ImageState;

// The pieces of the prediction, for the unit tests: analysis/dc_prediction_testing.h.

// Step "Applying prediction to DC" (compression): DC values become residuals,
// last block first. A component whose DC quantizer is 0 is left as it is.
// Always true.
bool apply_dc_prediction(ImageState& image, const DctTables& dct);
// Step "Removing prediction from DC" (decompression): the exact inverse of
// apply_dc_prediction(), first block first. Always true.
bool remove_dc_prediction(ImageState& image, const DctTables& dct);

}  // namespace tessary
