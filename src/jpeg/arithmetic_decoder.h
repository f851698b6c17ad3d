#pragma once

namespace tessary {

struct FailureReport;
struct ImageState;

// Step "Decompressing JPEG image data" for an arithmetic-coded frame: decodes
// every scan of huffman_data, interval by interval as the split cut them,
// into image.coefficients, then codes them again and refuses the file unless
// that gives back every byte and every RST marker's place.
bool decode_arithmetic_scans(ImageState& image, FailureReport& report);

}  // namespace tessary
