/*
 * Runs the codec inside the test process, and takes JPEG bytes apart or builds TSY bytes for the
 * format tests. A run goes through tessary::process in one call, or in parts: start_in_memory
 * fills a CodecContext, the caller runs the steps on it, and finish_in_memory collects the outcome
 * and resets the context. Both JPEG helpers rely on walk_jpeg, which finds the segment bounds and
 * leaves the callback to choose what to copy. Broken JPEG structure found by that walk is thrown
 * as std::runtime_error, while a codec failure is returned in the CodecResult.
 */
#include "container.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "coder/arithmetic_coder.h"
#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"
#include "format/container_testing.h"
#include "streams/reader.h"
#include "streams/writer.h"
#include "tessary/tessary.h"
#include "test_support.h"

namespace test_support {

namespace {

// The walk and the list of kept segments below are written apart from the
// library's on purpose: they are what the meta filter is checked against.
bool keeps_segment(std::uint8_t type) {
    // The arithmetic-coded frames 0xC9 and 0xCA and their conditioning segment 0xCC are kept too;
    // APPn and COM fall through to false.
    return type == 0xC0 || type == 0xC1 || type == 0xC2 || type == 0xC4 || type == 0xDA || type == 0xDB ||
           type == 0xDD || type == 0xC9 || type == 0xCA || type == 0xCC;
}

// One pass over a JPEG: calls `segment` for each marker segment (with the
// scan data that follows a SOS) and returns the offset of EOI.
template <typename OnSegment>
std::size_t walk_jpeg(const Bytes& d, OnSegment segment) {
    // Starts behind SOI without looking at it; input too short for a marker there throws in the
    // first round.
    std::size_t p = 2;
    for (;;) {
        if (p + 2 > d.size() || d[p] != 0xFF) throw std::runtime_error("not a marker where one is expected");
        const std::uint8_t type = d[p + 1];
        if (type == 0xD9) return p;
        if (p + 4 > d.size()) throw std::runtime_error("segment cut off");
        // The stored length is big-endian and counts its own two bytes but not the marker: FF DB
        // 00 43 at p = 2 gives end = 2 + 2 + 67 = 71.
        const std::size_t end = p + 2 + ((static_cast<std::size_t>(d[p + 2]) << 8) | d[p + 3]);
        if (end > d.size()) throw std::runtime_error("segment cut off");
        std::size_t data_end = end;
        if (type == 0xDA) {
            // Scan data runs on over a stuffed FF 00, a fill FF and the restart markers D0 to D7,
            // which the mask 0xF8 maps to 0xD0; D9 maps to 0xD8 and so ends it. If no marker
            // follows, the next round of the outer loop throws.
            while (data_end + 1 < d.size() && !(d[data_end] == 0xFF && d[data_end + 1] != 0x00 &&
                                                d[data_end + 1] != 0xFF && (d[data_end + 1] & 0xF8) != 0xD0))
                ++data_end;
        }
        segment(type, p, end, data_end);
        p = data_end;
    }
}

}  // namespace

std::string golden_dir() { return fixtures_dir() + "/../format/golden"; }

void start_in_memory(tessary::CodecContext& ctx, const Bytes& input, const CodecOptions& options) {
    using namespace tessary;
    reset_image_state(ctx);
    ctx.report = FailureReport{};
    ctx.report.threshold = options.tolerate_warnings ? Level::fatal : Level::warning;
    ctx.discard_meta = options.discard_meta;
    ctx.settings = CodecSettings{};
    ctx.settings.auto_settings = !options.fixed_settings;
    // Without fixed settings the option arrays are ignored and the defaults of CodecSettings stay.
    if (options.fixed_settings) {
        std::copy(options.noise_threshold.begin(), options.noise_threshold.end(), ctx.settings.noise_threshold);
        std::copy(options.segment_count.begin(), options.segment_count.end(), ctx.settings.segment_count);
    }
    ctx.image.jpeg_size = 0;
    ctx.image.compressed_size = 0;
    ctx.input_reader = std::make_unique<Reader>(input);
    ctx.input_reader->skip(2);
    ctx.output_writer = std::make_unique<Writer>();
    ctx.compare_reader.reset();
}

CodecResult finish_in_memory(tessary::CodecContext& ctx) {
    CodecResult result;
    result.level = static_cast<int>(ctx.report.level);
    result.ok = !ctx.report.failed();
    if (ctx.report.level > tessary::Level::none) result.message = ctx.report.message;
    // Must come before the writer is dropped below; the vector in the result keeps its own bytes.
    // This needs the writer that start_in_memory installed.
    result.output = ctx.output_writer->view();
    tessary::reset_image_state(ctx);
    ctx.input_reader.reset();
    ctx.output_writer.reset();
    ctx.compare_reader.reset();
    return result;
}

CodecResult run_codec(const Bytes& input, const CodecOptions& options) {
    tessary::Options api;
    api.discard_meta = options.discard_meta;
    api.proceed_on_warnings = options.tolerate_warnings;
    api.use_fixed_settings = options.fixed_settings;
    std::copy(options.noise_threshold.begin(), options.noise_threshold.end(), api.settings.noise_threshold);
    std::copy(options.segment_count.begin(), options.segment_count.end(), api.settings.segment_count);
    CodecResult result;
    const tessary::Result r = tessary::process(input.data(), input.size(), result.output, api);
    result.ok = r.ok();
    result.level = static_cast<int>(r.level);
    result.message = r.message;
    return result;
}

long first_difference(const Bytes& a, const Bytes& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    // With {1, 2, 3} and {1, 2} the common part is equal, so the result is 2, the length of the
    // shorter one.
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

JpegParts split_jpeg_segments(const Bytes& jpeg) {
    JpegParts parts;
    const std::size_t eoi = walk_jpeg(jpeg, [&](std::uint8_t, std::size_t start, std::size_t end, std::size_t) {
        parts.segments.emplace_back(jpeg.begin() + start, jpeg.begin() + end);
    });
    // The walk has made sure that both EOI bytes exist, so stepping over them stays within the
    // vector.
    parts.trailing.assign(jpeg.begin() + eoi + 2, jpeg.end());
    return parts;
}

Bytes strip_meta_segments(const Bytes& jpeg) {
    // SOI is copied before the walk can check anything, so the input must hold at least two bytes.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    const std::size_t eoi =
        walk_jpeg(jpeg, [&](std::uint8_t type, std::size_t start, std::size_t, std::size_t data_end) {
            // Copying up to data_end instead of end keeps the scan data together with its SOS.
            if (keeps_segment(type)) out.insert(out.end(), jpeg.begin() + start, jpeg.begin() + data_end);
        });
    out.insert(out.end(), jpeg.begin() + eoi, jpeg.end());
    return out;
}

Bytes tsy_with_header(const Bytes& header) {
    tessary::Writer out;
    out.write_bytes(reinterpret_cast<const std::uint8_t*>("TY\x19"), 3);
    {
        // The coder writes into `out`, so it has to finish before the bytes are viewed. The flags
        // follow the header in the order a reader expects: pad bit first, then the restart count
        // flag.
        tessary::ArithmeticEncoder coder(out);
        tessary::encode_bytes(coder, header.data(), static_cast<int>(header.size()));
        tessary::encode_flag(coder, 1);
        tessary::encode_flag(coder, 0);
        coder.finish();
    }
    return out.view();
}

}  // namespace test_support
