/*
 * Gives the JPEG and analysis functions the one signature that step sequences are built from, by
 * taking the parts they need out of the CodecContext and returning their verdict. ctx.image is the
 * state they share: reading and decoding fill it for a compression, while encoding and merging
 * turn it back into a JPEG for a decompression. Failures end up in ctx.report, and a missing
 * stream is reported as one too.
 */
#include "codec/jpeg_steps.h"

#include <utility>
#include <vector>

#include "analysis/dc_prediction.h"
#include "analysis/dct_tables.h"
#include "analysis/range_check.h"
#include "analysis/zero_distribution.h"
#include "format/checksum_block.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/jpeg_reader.h"
#include "jpeg/jpeg_writer.h"
#include "jpeg/marker_segments.h"

namespace tessary {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::size_t input_size(const CodecContext& ctx) {
    return ctx.input_reader ? ctx.input_reader->total_size() : 0;
}

// Passes on whether there is a reader besides the size, so that a size of 0 for want of an input
// can be told from a real one.
FrameBudget frame_budget(const CodecContext& ctx) {
    return {ctx.limits, ctx.input_reader != nullptr, input_size(ctx)};
}

// A file with a checksum block restores the JPEG it describes. Under -d the
// block describes the whole restoration, which is assembled for the check.
bool check_restoration(CodecContext& ctx, const Bytes& out) {
    // An empty full header means that the output is the whole JPEG and can be checked as it is.
    // Otherwise a second JPEG is assembled from the same image with the full header, used for the
    // check alone and then dropped.
    const Bytes& full_header = ctx.checksum.full_header;
    if (full_header.empty()) return check_restored_jpeg(ctx.checksum, ctx.report, out.data(), out.size());
    Bytes whole;
    if (!assemble_jpeg(ctx.image, ctx.report, full_header, whole)) return false;
    return check_restored_jpeg(ctx.checksum, ctx.report, whole.data(), whole.size());
}

}  // namespace

bool read_jpeg(CodecContext& ctx) {
    if (!ctx.input_reader) return fail<Message::unexpected_end_of_data>(ctx);
    return read_jpeg(ctx.image, ctx.report, *ctx.input_reader, ctx.limits, ctx.settings);
}

bool read_jpeg_headers(CodecContext& ctx) {
    if (!ctx.input_reader) return fail<Message::unexpected_end_of_data>(ctx);
    return read_jpeg_headers(ctx.image, ctx.report, *ctx.input_reader, ctx.limits);
}

bool setup_frame(CodecContext& ctx) {
    return setup_frame(ctx.image, ctx.report, frame_budget(ctx), ctx.settings);
}

bool interpret_frame(CodecContext& ctx) { return interpret_frame(ctx.image, ctx.report, frame_budget(ctx)); }

bool decode_jpeg_scans(CodecContext& ctx) { return decode_jpeg_scans(ctx.image, ctx.report); }

bool encode_jpeg_scans(CodecContext& ctx) {
    return encode_jpeg_scans(ctx.image, ctx.report, input_size(ctx), ctx.threads);
}

// The check comes before the write, so a restoration that does not match its checksum block puts
// nothing into the output.
bool merge_jpeg(CodecContext& ctx) {
    if (!ctx.output_writer) return fail<Message::write_error>(ctx);
    Writer& output_writer = *ctx.output_writer;
    Bytes out;
    if (!assemble_jpeg(ctx.image, ctx.report, ctx.image.header_data, out)) return false;
    if (ctx.checksum.present && !check_restoration(ctx, out)) return false;
    // Taken before the move, because out can no longer be asked for its size afterwards.
    const std::size_t size = out.size();
    const std::size_t written = output_writer.write_owned(std::move(out));  // not copied
    if (written != size || output_writer.error()) return fail<Message::write_error>(ctx);
    ctx.image.jpeg_size = output_writer.bytes_written();
    return true;
}

bool reset_image_state(CodecContext& ctx) {
    reset_image_state(ctx.image);
    // Swapping with a temporary gives the memory back, where clear() would keep the capacity for
    // as long as the Context lives.
    Bytes().swap(ctx.checksum.full_header);
    return true;
}

bool check_value_range(CodecContext& ctx) { return check_value_range(ctx.image, ctx.report); }

bool adapt_dct_tables(CodecContext& ctx) { return adapt_dct_tables(ctx.image, ctx.dct); }

// Uses ctx.dct, so adapt_dct_tables must have run for this image first; the same holds for
// remove_dc_prediction.
bool apply_dc_prediction(CodecContext& ctx) { return apply_dc_prediction(ctx.image, ctx.dct); }

bool remove_dc_prediction(CodecContext& ctx) { return remove_dc_prediction(ctx.image, ctx.dct); }

bool calculate_zero_distribution(CodecContext& ctx) { return calculate_zero_distribution(ctx.image); }

}  // namespace tessary
