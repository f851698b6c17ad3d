#pragma once

namespace tessary {

struct CodecContext;

// Step "Merging header & image data": writes SOI, the header segments with each
// scan's data after its SOS (stuffed, with RST markers), EOI and the trailing
// data to ctx.output_writer.
bool merge_jpeg(CodecContext& ctx);

}  // namespace tessary
