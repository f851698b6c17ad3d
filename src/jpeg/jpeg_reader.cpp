// Step "Reading header & image data".
#include "jpeg/jpeg_reader.h"

#include <algorithm>
#include <exception>
#include <new>

#include "common/failure_report.h"
#include "jpeg/codec_settings.h"
#include "jpeg/jpeg_split.h"
#include "jpeg/marker_segments.h"
#include "streams/reader.h"

namespace tessary {

namespace {

void take_split(ImageState& image, JpegSplit& split) {
    image.header_data = std::move(split.header);
    image.huffman_data = std::move(split.huffman);
    image.trailing_data = std::move(split.trailing);
    image.has_rst_error_counts = split.has_rst_error_counts;
    image.rst_error_counts = std::move(split.rst_error_counts);
    image.fill_bytes = std::move(split.fill_bytes);
    // Where the removed RST markers stood, ended by the data length: the
    // decoder checks them against its intervals, since the encoder can put
    // markers back only where intervals end.
    image.restart_positions = std::move(split.restart_ends);
    image.restart_positions.push_back(static_cast<std::uint32_t>(image.huffman_data.size()));
    // Where each scan's data began, ended by the data length: the decoder
    // checks that every scan's coding ends where its data did.
    image.scan_positions = std::move(split.scan_starts);
    image.arithmetic_restarts = std::move(split.arithmetic_restarts);
    image.arithmetic_scan_restarts = std::move(split.arithmetic_scan_restarts);
}

// The whole input is split where the reader holds it; the reader's cursor
// is then moved past what the split examined.
bool split_input(ImageState& image, FailureReport& report, Reader& input_reader) {
    image.scan_count = 0;
    image.header_data.clear();
    image.huffman_data.clear();
    const std::uint8_t* data = input_reader.data();
    const std::size_t size = input_reader.total_size();
    const std::size_t start = std::min(input_reader.bytes_consumed(), size);
    JpegSplit split;
    const bool ok = split_jpeg(report, data + start, size - start, split);
    input_reader.skip(split.consumed);
    image.scan_count = split.scan_count;
    if (!ok) return false;
    take_split(image, split);
    image.jpeg_size = input_reader.total_size();
    return true;
}

FrameBudget budget_of(const Reader& input, const Limits& limits) {
    return {limits, true, input.total_size()};
}

}  // namespace

bool read_jpeg(ImageState& image, FailureReport& report, Reader& input, const Limits& limits,
               CodecSettings& settings) {
    return split_input(image, report, input) &&
           setup_frame(image, report, budget_of(input, limits), settings);
}

bool read_jpeg_headers(ImageState& image, FailureReport& report, Reader& input, const Limits& limits) {
    return split_input(image, report, input) && interpret_frame(image, report, budget_of(input, limits));
}

}  // namespace tessary
