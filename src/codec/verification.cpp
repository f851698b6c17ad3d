#include "codec/verification.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "codec/pipeline.h"
#include "jpeg/meta_filter.h"

namespace tessary {

namespace {

// Bytes compared where they lie, not copied.
ByteSpan span_of(const ByteVector& bytes) { return {bytes.data(), bytes.size()}; }
ByteSpan span_of(const Reader& reader) { return {reader.data(), reader.total_size()}; }

// @return the index of the first difference, or -1 when equal.
long first_difference(ByteSpan a, ByteSpan b) {
    const std::size_t common = std::min(a.size, b.size);
    if (common > 0) {
        const auto mismatch = std::mismatch(a.data, a.data + common, b.data);
        if (mismatch.first != a.data + common) return mismatch.first - a.data;
    }
    return a.size == b.size ? -1 : static_cast<long>(common);
}

bool fail_on_difference(CodecContext& ctx, ByteSpan rebuilt, ByteSpan original) {
    if (rebuilt.size != original.size) return fail<Message::file_sizes_differ>(ctx);
    const long at = first_difference(rebuilt, original);
    if (at >= 0) return fail<Message::difference_found>(ctx, static_cast<std::size_t>(at));
    return true;
}

// The messages name the streams by their part in the file's run, not by
// the slot the swap has put them in.
bool streams_ready(CodecContext& ctx) {
    if (!ctx.input_reader || !ctx.output_writer || !ctx.compare_reader)
        return fail<Message::no_streams_to_compare>(ctx);
    const Writer& comparison = *ctx.output_writer;  // the reconstruction
    const Reader& output = *ctx.input_reader;       // the output produced, read back
    const Reader& input = *ctx.compare_reader;      // the file's input
    if (comparison.error()) return fail<Message::comparison_stream_error>(ctx);
    if (output.error()) return fail<Message::output_stream_error>(ctx);
    if (input.error()) return fail<Message::input_stream_error>(ctx);
    return true;
}

// The JPEG a TSY file restores to with all its meta-information, decoded on a
// context of its own. @return false (report set) when it cannot be restored.
bool full_restoration(CodecContext& ctx, ByteSpan tsy, ByteVector& jpeg) {
    CodecContext scratch;
    scratch.limits = ctx.limits;
    scratch.file_type = FileType::tsy;
    scratch.input_reader = reader_past_magic(tsy.data, tsy.size);
    scratch.output_writer = std::make_unique<Writer>();
    const bool ok = run_steps(scratch, decompress_steps(), nullptr);
    if (!ok) return fail_like(ctx.report, scratch.report);
    jpeg = scratch.output_writer->take_data();
    return true;
}

// The input without its meta-information, filtered where it lies.
ByteVector without_meta(ByteSpan jpeg) { return jpeg_without_meta(jpeg.data, jpeg.size); }

}  // namespace

bool swap_io_streams(CodecContext& ctx) {
    if (!ctx.input_reader || !ctx.output_writer) return fail<Message::no_streams_to_swap>(ctx);
    ctx.compare_reader = std::move(ctx.input_reader);
    ctx.compare_reader->rewind();
    const ByteVector& produced = ctx.output_writer->view();
    ctx.input_reader = reader_past_magic(produced.data(), produced.size());
    ctx.held_output_writer = std::move(ctx.output_writer);
    ctx.output_writer = std::make_unique<Writer>();
    return true;
}

bool verify_output_stream(CodecContext& ctx) {
    if (!streams_ready(ctx)) return false;
    const ByteSpan rebuilt = span_of(ctx.output_writer->view());
    const ByteSpan original = span_of(*ctx.compare_reader);
    if (!ctx.discard_meta) return fail_on_difference(ctx, rebuilt, original);
    if (ctx.file_type == FileType::jpeg)
        return fail_on_difference(ctx, rebuilt, span_of(without_meta(original)));
    // A TSY file decompressed with discard_meta: its meta-information is gone
    // by design, so the promise to check is that the restored JPEG is the
    // full restoration without it (and that it compressed again, which the
    // steps before have shown).
    if (first_difference(rebuilt, original) < 0) return true;
    if (!ctx.held_output_writer) return fail<Message::no_streams_to_compare>(ctx);
    ByteVector full;
    if (!full_restoration(ctx, original, full)) return false;
    return fail_on_difference(ctx, span_of(ctx.held_output_writer->view()), span_of(jpeg_without_meta(full)));
}

bool check_restorability(CodecContext& ctx) {
    if (!streams_ready(ctx)) return false;
    const ByteSpan rebuilt = span_of(ctx.output_writer->view());
    const ByteSpan original = span_of(*ctx.compare_reader);
    if (ctx.discard_meta && ctx.file_type == FileType::jpeg) {
        ctx.byte_exact = first_difference(rebuilt, span_of(without_meta(original))) < 0;
    } else {
        ctx.byte_exact = first_difference(rebuilt, original) < 0;
    }
    return true;
}

}  // namespace tessary
