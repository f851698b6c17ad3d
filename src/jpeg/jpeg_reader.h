#pragma once

namespace tessary {

struct CodecContext;

// Step "Reading header & image data": splits the JPEG on ctx.input_reader (just
// after SOI) into header_data, huffman_data and trailing_data, records the
// trailing RST markers per scan and runs setup_frame().
bool read_jpeg(CodecContext& ctx);
// The same split up to the frame and its limits (interpret_frame()): nothing
// allocated for the coefficients, for a look at the headers.
bool read_jpeg_headers(CodecContext& ctx);

}  // namespace tessary
