// The steps of the JPEG side and of the analysis: each hands the parts of
// the context it works on to the function that does the work.
#pragma once
#include "codec/codec_context.h"

namespace tessary {

// "Reading header & image data": splits the JPEG on ctx.input_reader and
// sets up its frame (see jpeg/jpeg_reader.h).
bool read_jpeg(CodecContext& ctx);
// The same up to the frame and its limits, for a look at the headers.
bool read_jpeg_headers(CodecContext& ctx);
// The frame setup of jpeg/marker_segments.h, weighed by ctx.limits and the
// size of the file on ctx.input_reader (if any): the TSY side runs it between
// the parts of the file it reads.
bool setup_frame(CodecContext& ctx);
bool interpret_frame(CodecContext& ctx);
// "Decompressing JPEG image data" (jpeg/huffman_decoder.h).
bool decode_jpeg_scans(CodecContext& ctx);
// "Recompressing JPEG image data" (jpeg/huffman_encoder.h).
bool encode_jpeg_scans(CodecContext& ctx);
// "Merging header & image data": assembles the JPEG, checks it against the
// checksum block the TSY file carried, and writes it to ctx.output_writer
// with one call.
bool merge_jpeg(CodecContext& ctx);
// "Resetting program": the image and the checksum's full header are emptied.
// Always true.
bool reset_image_state(CodecContext& ctx);
// "Checking values range" (analysis/range_check.h).
bool check_value_range(CodecContext& ctx);
// "Adapting DCT precalc. tables" (analysis/dct_tables.h).
bool adapt_dct_tables(CodecContext& ctx);
// "Applying prediction to DC" and "Removing prediction from DC"
// (analysis/dc_prediction.h).
bool apply_dc_prediction(CodecContext& ctx);
bool remove_dc_prediction(CodecContext& ctx);
// "Calculating zero dist lists" (analysis/zero_distribution.h).
bool calculate_zero_distribution(CodecContext& ctx);

}  // namespace tessary
