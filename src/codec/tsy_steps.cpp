#include "codec/tsy_steps.h"

#include "codec/jpeg_steps.h"
#include "format/container.h"
#include "jpeg/marker_segments.h"

namespace tessary {
namespace {

TsyParts tsy_parts(CodecContext& ctx) {
    return {ctx.image, ctx.settings, ctx.checksum, ctx.report, ctx.discard_meta, ctx.threads, ctx.partitions};
}

}  // namespace

bool compress_to_tsy(CodecContext& ctx) {
    if (!ctx.output_writer) return fail<Message::no_output_stream>(ctx);
    return write_tsy(tsy_parts(ctx), ctx.input_reader.get(), *ctx.output_writer);
}

bool uncompress_from_tsy(CodecContext& ctx) {
    if (!ctx.input_reader) return fail<Message::no_input_stream>(ctx);
    Reader& in = *ctx.input_reader;
    const TsyParts parts = tsy_parts(ctx);
    PartitionTable table;
    BodyStreams body;
    if (!read_leading_bytes(parts, in, table)) return false;
    // The file says how it is cut, whatever was asked: a verification codes
    // it again so.
    ctx.partitions = static_cast<int>(table.sizes.size());
    if (table.partitioned() && !split_body(ctx.report, in, table, body)) return false;
    // A partitioned file's main stream ends where its bands start.
    Reader main(body.main.data, body.main.size);
    ArithmeticDecoder coder(table.partitioned() ? main : in);
    if (!decode_header_part(parts, coder) || !setup_frame(ctx)) return false;
    const bool decoded = table.partitioned() ? decode_segments_and_trailing(parts, coder, body.bands)
                                             : decode_segments_and_trailing(parts, coder);
    if (!decoded) return false;
    ctx.image.compressed_size = in.total_size();
    return true;
}

bool read_tsy_headers(CodecContext& ctx) {
    if (!ctx.input_reader) return fail<Message::no_input_stream>(ctx);
    Reader& in = *ctx.input_reader;
    const TsyParts parts = tsy_parts(ctx);
    PartitionTable table;
    if (!read_leading_bytes(parts, in, table)) return false;
    ctx.partitions = static_cast<int>(table.sizes.size());
    // The main stream comes first, so the header is read as in a plain file.
    ArithmeticDecoder coder(in);
    return decode_header_part(parts, coder) && interpret_frame(ctx);
}

}  // namespace tessary
