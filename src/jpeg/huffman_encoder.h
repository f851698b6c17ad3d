#pragma once

namespace tessary {

// Step "Recompressing JPEG image data": codes image.coefficients into a new
// huffman_data with scan_positions and restart_positions.
bool encode_jpeg_scans();

}  // namespace tessary
