#pragma once
#include <cstddef>

namespace tessary {

struct FailureReport;
struct ImageState;

// "Recompressing JPEG image data": codes image.coefficients into a new
// huffman_data with scan_positions and restart_positions. `input_size`, the
// size of the file being read (0 when unknown), tells how much to reserve.
// With `threads` above 1 a Huffman-coded scan is cut into bands coded at
// once and joined, into the same bytes.
bool encode_jpeg_scans(ImageState& image, FailureReport& report, std::size_t input_size, int threads = 1);

// The least blocks (MCUs of an interleaved scan) in a band: fewer do not pay
// for a thread.
constexpr std::size_t DEFAULT_MIN_BAND_UNITS = 4096;

// Codes image.coefficients as the step would and compares the result with the
// huffman_data and scan_positions the JPEG (image.jpeg_size bytes) was read
// into; the image state and the report are left as they were.
// @return true when every byte agrees.
bool scans_code_back_identically(ImageState& image, FailureReport& report);

}  // namespace tessary
