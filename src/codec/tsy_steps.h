// The steps of the TSY side: they hand the container and the segment coders
// the parts of the context they work on.
#pragma once

#include "codec/codec_context.h"
#include "format/container.h"
#include "format/segments.h"

namespace tessary {

// Step "Compressing data to TSY"; with ctx.discard_meta, APPn, COM and other
// non-essential segments are dropped.
bool compress_to_tsy(CodecContext& ctx);
// Step "Uncompressing data from TSY" (ctx.input_reader is just past "TY").
bool uncompress_from_tsy(CodecContext& ctx);
// The plain leading bytes and the coded JPEG header of a TSY file, and the
// frame it describes, without its coefficients or any storage for them.
bool read_tsy_headers(CodecContext& ctx);

inline TsyParts tsy_parts(CodecContext& ctx) {
    return {ctx.image, ctx.settings, ctx.checksum, ctx.report, ctx.discard_meta, ctx.threads};
}
inline SegmentParts segment_parts(CodecContext& ctx) { return {ctx.image, ctx.settings, ctx.report}; }

}  // namespace tessary
