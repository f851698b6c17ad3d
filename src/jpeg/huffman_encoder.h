#pragma once

namespace tessary {

struct CodecContext;

// Step "Recompressing JPEG image data": codes image.coefficients into a new
// huffman_data with scan_positions and restart_positions.
bool encode_jpeg_scans(CodecContext& ctx);

// Codes image.coefficients as the step would and compares the result with the
// huffman_data and scan_positions the JPEG was read into; the image state and
// the report are left as they were. @return true when every byte agrees.
bool scans_code_back_identically(CodecContext& ctx);

}  // namespace tessary
