// The steps of the TSY side: they hand the container the parts of the
// context it works on.
#pragma once

#include "codec/codec_context.h"

namespace tessary {

// Step "Compressing data to TSY"; with ctx.discard_meta, APPn, COM and other
// non-essential segments are dropped.
bool compress_to_tsy(CodecContext& ctx);
// Step "Uncompressing data from TSY" (ctx.input_reader is just past "TY").
bool uncompress_from_tsy(CodecContext& ctx);
// The plain leading bytes and the coded JPEG header of a TSY file, and the
// frame it describes, without its coefficients or any storage for them.
bool read_tsy_headers(CodecContext& ctx);

}  // namespace tessary
