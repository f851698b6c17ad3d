#pragma once

namespace tessary {

struct CodecContext;

// Step "Decompressing JPEG image data": decodes every scan of huffman_data
// into image.coefficients and learns pad_bit. Codings the encoder would not
// reproduce raise a warning.
bool decode_jpeg_scans(CodecContext& ctx);

}  // namespace tessary
