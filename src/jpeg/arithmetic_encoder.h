#pragma once
#include <cstddef>

namespace tessary {

struct FailureReport;
struct ImageState;

// Step "Recompressing JPEG image data" for an arithmetic-coded frame: codes
// image.coefficients into a new huffman_data with scan_positions and the
// places of the RST markers (arithmetic_restarts, arithmetic_scan_restarts),
// those of rst_error_counts after each scan's last interval included.
bool encode_arithmetic_scans(ImageState& image, FailureReport& report, std::size_t input_size);

// Codes image.coefficients as the step would and compares the result with the
// data, scan starts and RST places the JPEG was read into; the image state
// and the report are left as they were. @return true when all agree.
bool arithmetic_scans_code_back_identically(ImageState& image, FailureReport& report);

}  // namespace tessary
