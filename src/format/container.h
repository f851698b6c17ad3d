// The TSY container: magic "TY", optional settings blocks, version byte 25,
// then one arithmetic-coded body (header, side data, six segments per
// component, trailing data).
#pragma once
#include <cstdint>
#include <vector>

namespace tessary {

struct CodecContext;

// Step "Compressing data to TSY"; with ctx.discard_meta, APPn, COM and other
// non-essential segments are dropped.
bool compress_to_tsy(CodecContext& ctx);
// Step "Uncompressing data from TSY" (ctx.input_reader is just past "TY").
bool uncompress_from_tsy(CodecContext& ctx);
// The plain leading bytes and the coded JPEG header of a TSY file, and the
// frame it describes, without its coefficients or any storage for them.
bool read_tsy_headers(CodecContext& ctx);

// The JPEG header (its marker segments between SOI and the scan data) as the
// TSY body holds it: standard Huffman tables become their number, 8-bit
// quantization tables differences. Rewrites `header` in place; the length
// does not change.
void compact_header(std::vector<std::uint8_t>& header);
// The inverse of compact_header(), in place.
// @return false (failure report set) when the header is damaged.
bool restore_header(CodecContext& ctx, std::vector<std::uint8_t>& header);
// Keeps only the segments of `header` that is_essential_segment() names.
// @return false (failure report set) when the header is damaged.
bool discard_meta_info(CodecContext& ctx, std::vector<std::uint8_t>& header);

}  // namespace tessary
