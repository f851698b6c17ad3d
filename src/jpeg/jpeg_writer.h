#pragma once
#include <cstdint>
#include <vector>

namespace tessary {

struct FailureReport;
struct ImageState;

// The JPEG file of the image with `header` for its segments: SOI, the header
// segments with each scan's data after its SOS (stuffed, with RST markers),
// EOI and the trailing data, appended to `out`. @return false after a fatal
// error (positions that do not fit the data).
bool assemble_jpeg(const ImageState& image, FailureReport& report, const std::vector<std::uint8_t>& header,
                   std::vector<std::uint8_t>& out);

}  // namespace tessary
