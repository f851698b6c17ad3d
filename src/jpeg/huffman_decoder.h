#pragma once

namespace tessary {

struct FailureReport;
struct ImageState;

// Step "Decompressing JPEG image data": decodes every scan of huffman_data
// into image.coefficients and learns pad_bit. Codings the encoder would not
// reproduce raise a warning.
bool decode_jpeg_scans(ImageState& image, FailureReport& report);

}  // namespace tessary
