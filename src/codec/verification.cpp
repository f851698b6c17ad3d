#include "codec/verification.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "codec/pipeline.h"
#include "jpeg/meta_filter.h"
#include "streams/memory_streams.h"

namespace tessary {

namespace {

// @return the index of the first difference, or -1 when equal.
long first_difference(const ByteVector& a, const ByteVector& b) {
    const std::size_t common = std::min(a.size(), b.size());
    const auto mismatch = std::mismatch(a.begin(), a.begin() + static_cast<long>(common), b.begin());
    if (mismatch.first != a.begin() + static_cast<long>(common)) return mismatch.first - a.begin();
    return a.size() == b.size() ? -1 : static_cast<long>(common);
}

bool fail_on_difference(CodecContext& ctx, const ByteVector& rebuilt, const ByteVector& original) {
    if (rebuilt.size() != original.size()) return fail<Message::file_sizes_differ>(ctx);
    const long at = first_difference(rebuilt, original);
    if (at >= 0) return fail<Message::difference_found>(ctx, static_cast<std::size_t>(at));
    return true;
}

bool streams_ready(CodecContext& ctx) {
    if (!ctx.input_reader || !ctx.output_writer || !ctx.compare_reader)
        return fail<Message::no_streams_to_compare>(ctx);
    if (ctx.output_writer->error()) return fail<Message::comparison_stream_error>(ctx);
    if (ctx.input_reader->error()) return fail<Message::output_stream_error>(ctx);
    if (ctx.compare_reader->error()) return fail<Message::input_stream_error>(ctx);
    return true;
}

// The JPEG a TSY file restores to with all its meta-information, decoded on a
// context of its own. @return false (report set) when it cannot be restored.
bool full_restoration(CodecContext& ctx, const ByteVector& tsy, ByteVector& jpeg) {
    CodecContext scratch;
    scratch.limits = ctx.limits;
    scratch.file_type = FileType::tsy;
    scratch.input_reader = std::make_unique<SpanReader>(tsy.data(), tsy.size());
    scratch.input_reader->skip(2);
    auto writer = std::make_unique<MemoryWriter>();
    MemoryWriter& out = *writer;
    scratch.output_writer = std::move(writer);
    const bool ok = run_steps(scratch, decompress_steps(), nullptr);
    if (!ok) return fail_like(ctx.report, scratch.report);
    jpeg = out.take_data();
    return true;
}

}  // namespace

bool swap_io_streams(CodecContext& ctx) {
    if (!ctx.input_reader || !ctx.output_writer) return fail<Message::no_streams_to_swap>(ctx);
    auto* produced = dynamic_cast<MemoryWriter*>(ctx.output_writer.get());
    if (produced == nullptr) return fail<Message::output_unreadable>(ctx);
    ctx.compare_reader = std::move(ctx.input_reader);
    ctx.compare_reader->rewind();
    const ByteVector& bytes = produced->view();
    ctx.input_reader = std::make_unique<SpanReader>(bytes.data(), bytes.size());
    ctx.input_reader->skip(2);  // the reverse run starts past the identifying bytes
    ctx.held_output_writer = std::move(ctx.output_writer);
    ctx.output_writer = std::make_unique<MemoryWriter>();
    return true;
}

bool verify_output_stream(CodecContext& ctx) {
    if (!streams_ready(ctx)) return false;
    const ByteVector rebuilt = ctx.output_writer->get_data();
    const ByteVector original = ctx.compare_reader->get_data();
    if (!ctx.discard_meta) return fail_on_difference(ctx, rebuilt, original);
    if (ctx.file_type == FileType::jpeg) return fail_on_difference(ctx, rebuilt, jpeg_without_meta(original));
    // A TSY file decompressed with discard_meta: its meta-information is gone
    // by design, so the promise to check is that the restored JPEG is the
    // full restoration without it (and that it compressed again, which the
    // steps before have shown).
    if (first_difference(rebuilt, original) < 0) return true;
    if (!ctx.held_output_writer) return fail<Message::no_streams_to_compare>(ctx);
    ByteVector full;
    if (!full_restoration(ctx, original, full)) return false;
    return fail_on_difference(ctx, ctx.held_output_writer->get_data(), jpeg_without_meta(full));
}

bool check_restorability(CodecContext& ctx) {
    if (!streams_ready(ctx)) return false;
    const ByteVector rebuilt = ctx.output_writer->get_data();
    ByteVector original = ctx.compare_reader->get_data();
    if (ctx.discard_meta && ctx.file_type == FileType::jpeg) original = jpeg_without_meta(original);
    ctx.byte_exact = first_difference(rebuilt, original) < 0;
    return true;
}

}  // namespace tessary
