#pragma once
#include "tessary/tessary.h"

namespace tessary {

class Reader;
struct CodecSettings;
struct FailureReport;
struct ImageState;

// "Reading header & image data": splits the JPEG on `input` (just after SOI)
// into header_data, huffman_data and trailing_data, records the trailing RST
// markers per scan and runs setup_frame().
bool read_jpeg(ImageState& image, FailureReport& report, Reader& input, const Limits& limits,
               CodecSettings& settings);
// The same split up to the frame and its limits (interpret_frame()): nothing
// allocated for the coefficients, for a look at the headers.
bool read_jpeg_headers(ImageState& image, FailureReport& report, Reader& input, const Limits& limits);

}  // namespace tessary
