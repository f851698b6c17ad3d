#include "container.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

#include "driver/driver_state.h"
#include "driver/step_runner.h"
#include "driver/step_sequences.h"
#include "format/container.h"
#include "jpeg/failure_report.h"
#include "jpeg/image_state.h"
#include "streams/memory_streams.h"
#include "streams/stream_slots.h"
#include "test_support.h"

namespace test_support {

namespace {

int type_of(const Bytes& input) {
    if (input.size() >= 2 && input[0] == 0xFF && input[1] == 0xD8) return tessary::FILE_TYPE_JPEG;
    if (input.size() >= 2 && input[0] == 'T' && input[1] == 'Y') return tessary::FILE_TYPE_TSY;
    return tessary::FILE_TYPE_UNKNOWN;
}

bool keeps_segment(std::uint8_t type) {
    return type == 0xC0 || type == 0xC1 || type == 0xC2 || type == 0xC4 || type == 0xDA || type == 0xDB ||
           type == 0xDD;
}

// One pass over a JPEG: calls `segment` for each marker segment (with the
// scan data that follows a SOS) and returns the offset of EOI.
template <typename OnSegment>
std::size_t walk_jpeg(const Bytes& d, OnSegment segment) {
    std::size_t p = 2;
    for (;;) {
        if (p + 2 > d.size() || d[p] != 0xFF) throw std::runtime_error("not a marker where one is expected");
        const std::uint8_t type = d[p + 1];
        if (type == 0xD9) return p;
        if (p + 4 > d.size()) throw std::runtime_error("segment cut off");
        const std::size_t end = p + 2 + ((static_cast<std::size_t>(d[p + 2]) << 8) | d[p + 3]);
        if (end > d.size()) throw std::runtime_error("segment cut off");
        std::size_t data_end = end;
        if (type == 0xDA) {
            while (data_end + 1 < d.size() &&
                   !(d[data_end] == 0xFF && d[data_end + 1] != 0x00 && (d[data_end + 1] & 0xF8) != 0xD0))
                ++data_end;
        }
        segment(type, p, end, data_end);
        p = data_end;
    }
}

}  // namespace

std::string golden_dir() { return fixtures_dir() + "/../format/golden"; }

void start_in_memory(const Bytes& input, const CodecOptions& options) {
    using namespace tessary;
    reset_image_state();
    error_level = 0;
    std::snprintf(error_message, ERROR_MESSAGE_SIZE, "%s", "no errormessage specified");
    error_threshold = options.tolerate_warnings ? 2 : 1;
    failed_step = nullptr;
    verbosity_level = 0;
    discard_meta_flag = options.discard_meta;
    auto_settings_flag = !options.fixed_settings;
    if (options.fixed_settings) {
        std::copy(options.noise_threshold.begin(), options.noise_threshold.end(), noise_threshold);
        std::copy(options.segment_count.begin(), options.segment_count.end(), segment_count);
    }
    image.jpeg_size = 0;
    image.compressed_size = 0;
    input_reader = std::make_unique<MemoryReader>(input);
    std::uint8_t magic[2];
    input_reader->read_bytes(magic, 2);
    set_output_writer(std::make_unique<MemoryWriter>());
    compare_reader.reset();
}

CodecResult finish_in_memory() {
    using namespace tessary;
    CodecResult result;
    result.level = error_level;
    result.ok = error_level < error_threshold;
    if (error_level > 0) result.message = error_message;
    result.output = output_writer->get_data();
    reset_image_state();
    input_reader.reset();
    output_writer.reset();
    compare_reader.reset();
    discard_meta_flag = false;
    error_threshold = 1;
    auto_settings_flag = true;
    return result;
}

CodecResult run_codec(const Bytes& input, const CodecOptions& options) {
    start_in_memory(input, options);
    const tessary::StepSequence steps = tessary::forward_steps(type_of(input));
    for (std::size_t i = 0; i < steps.count; ++i) tessary::run_step(steps.steps[i]);
    if (steps.count == 0) tessary::fail("unknown file type");
    return finish_in_memory();
}

long first_difference(const Bytes& a, const Bytes& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

JpegParts split_jpeg_segments(const Bytes& jpeg) {
    JpegParts parts;
    const std::size_t eoi = walk_jpeg(jpeg, [&](std::uint8_t, std::size_t start, std::size_t end, std::size_t) {
        parts.segments.emplace_back(jpeg.begin() + start, jpeg.begin() + end);
    });
    parts.trailing.assign(jpeg.begin() + eoi + 2, jpeg.end());
    return parts;
}

Bytes strip_meta_segments(const Bytes& jpeg) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    const std::size_t eoi =
        walk_jpeg(jpeg, [&](std::uint8_t type, std::size_t start, std::size_t, std::size_t data_end) {
            if (keeps_segment(type)) out.insert(out.end(), jpeg.begin() + start, jpeg.begin() + data_end);
        });
    out.insert(out.end(), jpeg.begin() + eoi, jpeg.end());
    return out;
}

}  // namespace test_support
