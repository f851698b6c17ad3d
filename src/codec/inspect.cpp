// What a file holds, read from its headers without coding it.
#include <memory>
#include <new>
#include <string>

#include "codec/codec_context.h"
#include "codec/context_state.h"
#include "codec/jpeg_steps.h"
#include "codec/pipeline.h"
#include "codec/tsy_steps.h"
#include "jpeg/image_state.h"
#include "jpeg/segment_bytes.h"
#include "jpeg/segment_walker.h"
#include "tessary/tessary.h"

namespace tessary {

namespace {

// The restart interval of the first DRI segment: the frame setup leaves it to
// the scans to take it in.
int first_restart_interval(const std::vector<std::uint8_t>& header) {
    // A DRI segment is two marker bytes, a two-byte length and the two-byte interval, so the
    // interval sits at offset 4 and needs a segment of at least 6 bytes. FF DD 00 04 00 08 gives
    // 8. Without such a segment the result is 0.
    SegmentWalker walk(header);
    for (MarkerSegment s; walk.next(s);)
        if (s.type == MARKER_DRI && s.length() >= 6) return read_be16(&header[s.start + 4]);
    return 0;
}

// The true number of scans: the SOS segments of the header.
int count_scans(const std::vector<std::uint8_t>& header) {
    SegmentWalker walk(header);
    int scans = 0;
    for (MarkerSegment s; walk.next(s);)
        if (s.type == MARKER_SOS) ++scans;
    return scans;
}

// Also runs after a failed header step, so info then holds whatever had been read up to the
// failure.
void describe(const CodecContext& ctx, ImageInfo& info) {
    const ImageState& image = ctx.image;
    info.width = image.image_width;
    info.height = image.image_height;
    info.components = image.component_count;
    // The component count comes from the file, so the second bound keeps it from indexing past the
    // per-component arrays.
    for (int c = 0; c < image.component_count && c < MAX_COMPONENTS; ++c) {
        info.h_sampling[c] = image.components[c].h_sampling;
        info.v_sampling[c] = image.components[c].v_sampling;
    }
    info.coding = static_cast<Coding>(image.coding_mode);
    info.scans = count_scans(image.header_data);
    info.restart_interval = first_restart_interval(image.header_data);
    info.has_settings = info.type == FileType::tsy && !ctx.settings.auto_settings;
    for (int c = 0; c < MAX_COMPONENTS; ++c) {
        info.settings.segment_count[c] = ctx.settings.segment_count[c];
        info.settings.noise_threshold[c] = ctx.settings.noise_threshold[c];
    }
    info.has_checksum = ctx.checksum.present;
    // The JPEG's length is taken from the checksum block, and 0 stands for not known.
    info.jpeg_size = ctx.checksum.present ? ctx.checksum.length : 0;
    info.partitions = info.type == FileType::tsy ? ctx.partitions : 0;
}

}  // namespace

// The file size and type are set before any refusal, so the caller can rely on them even when the
// result is not ok.
Result Context::inspect(const std::uint8_t* data, std::size_t size, ImageInfo& info, const Limits& limits) {
    info = ImageInfo{};
    info.file_size = size;
    info.type = detect_file_type(data, size);
    Options options;
    options.limits = limits;
    if (info.type == FileType::unknown)
        return size < 2 ? refusal<Message::not_enough_data>(options)
                        : refusal<Message::unknown_file_type>(options);
    const Result too_large = input_size_refusal(size, options);
    if (!too_large.ok()) return too_large;
    try {
        if (!state_) state_ = std::make_unique<State>();
        // The reader is made inside the try because its allocation can fail; start_file below does
        // not touch it.
        state_->ctx.input_reader = reader_past_magic(data, size);
    } catch (const std::bad_alloc&) {
        return refusal<Message::out_of_memory>(options);
    }
    CodecContext& ctx = state_->ctx;
    start_file(ctx, info.type, options);
    ProcessingStep failed_step = nullptr;
    // Headers only: a TSY file's coded header, not its coefficients.
    const ProcessingStep step = info.type == FileType::jpeg ? read_jpeg_headers : read_tsy_headers;
    // A single step still goes through run_steps, which turns its exceptions into a reported
    // failure and records the step.
    run_steps(ctx, &step, 1, nullptr, &failed_step);
    // The result and the description are both taken before the reset, since describe walks the
    // header data that the reset empties.
    const Result result = make_result(ctx, failed_step, false);
    describe(ctx, info);
    reset_image_state(ctx);
    ctx.input_reader.reset();
    return result;
}

}  // namespace tessary
