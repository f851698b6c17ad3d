#include "jpeg/arithmetic_decoder.h"

#include <algorithm>

#include "common/failure_report.h"
#include "jpeg/arithmetic_blocks.h"
#include "jpeg/arithmetic_encoder.h"
#include "jpeg/image_state.h"
#include "jpeg/marker_segments.h"
#include "jpeg/qm_coder.h"

namespace tessary {

namespace {

constexpr std::size_t RST_COUNT_LIMIT = 255;

// Likely decisions cost next to no data, and past its end the data reads as
// zeros: the decisions a file may take are bounded so that its decoding time
// stays in proportion to its size. Photographs take a few per bit of data,
// plain pictures more, within the allowance.
constexpr std::uint64_t DECISIONS_PER_BIT = 64;
constexpr std::uint64_t DECISION_ALLOWANCE = std::uint64_t{1} << 26;

// The intervals of the current scan: its data from `begin` to `end`, cut at
// its RST markers.
struct ScanIntervals {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t first_marker = 0;
    std::size_t markers = 0;
};

bool scan_intervals(const ImageState& image, int scan, ScanIntervals& out) {
    const auto index = static_cast<std::size_t>(scan);
    const auto& starts = image.scan_positions;
    const auto& firsts = image.arithmetic_scan_restarts;
    if (index + 1 >= starts.size() || index + 1 >= firsts.size()) return false;
    out.begin = starts[index];
    out.end = starts[index + 1];
    out.first_marker = firsts[index];
    out.markers = firsts[index + 1] - firsts[index];
    return out.begin <= out.end && out.end <= image.huffman_data.size() &&
           firsts[index] <= firsts[index + 1] && firsts[index + 1] <= image.arithmetic_restarts.size();
}

// The markers of a scan from index `from` on, after its last interval: all
// at the scan's end, and no more than a count holds.
bool note_trailing_markers(ImageState& image, const ScanIntervals& intervals, std::size_t from) {
    const std::size_t count = intervals.markers - from;
    if (count > RST_COUNT_LIMIT) return false;
    for (std::size_t m = from; m < intervals.markers; ++m)
        if (image.arithmetic_restarts[intervals.first_marker + m] != intervals.end) return false;
    const auto scan = static_cast<std::size_t>(image.scan_count);
    image.has_rst_error_counts = true;
    if (image.rst_error_counts.size() <= scan) image.rst_error_counts.resize(scan + 1, 0);
    image.rst_error_counts[scan] = static_cast<std::uint8_t>(count);
    return true;
}

bool decode_scan(ImageState& image, FailureReport& report, std::uint64_t& decisions_left) {
    const int scan = image.scan_count;
    ScanLayout layout;
    ScanIntervals intervals;
    if (!prepare_scan_layout(image, layout) || !scan_intervals(image, scan, intervals))
        return fail<Message::decode_error>(report, scan, 0);
    QmDecoder decoder;
    ArithmeticScan<QmDecoder> coder(decoder, image, layout);
    if (!coder.valid()) return fail<Message::spectral_selection_out_of_range>(report);
    ScanViews views(layout, image.scan_ss, image.scan_se, 0, true);
    coder.attach(views);
    bool over_budget = false;
    auto visit = [&coder, &decoder, &decisions_left, &over_budget](const ScanSlot& slot, int b) {
        over_budget = decoder.decisions() > decisions_left;
        return !over_budget && coder.block(slot, b);
    };
    const std::uint8_t* data = image.huffman_data.data();
    ScanCursor cursor;
    std::size_t from = intervals.begin;
    for (std::size_t interval = 0;; ++interval) {
        const bool marked = interval < intervals.markers;
        const std::size_t to =
            marked ? image.arithmetic_restarts[intervals.first_marker + interval] : intervals.end;
        if (to < from || to > intervals.end)
            return fail<Message::decode_error>(report, scan, cursor.position);
        decoder.start(data + from, to - from);
        coder.start_interval();
        const WalkStatus status = walk_interval(layout, cursor, image.restart_interval, visit);
        if (over_budget) return fail<Message::too_many_decisions>(report, scan, image.huffman_data.size());
        if (status == WalkStatus::error) return fail<Message::decode_error>(report, scan, cursor.position);
        // Every interval but the last ends at a marker, the last at the scan's
        // end, where more markers may stand (kept as the scan's RST error count).
        if (status == WalkStatus::interval_end && !marked) return fail<Message::restarts_misfit>(report);
        if (status == WalkStatus::scan_end && marked && !note_trailing_markers(image, intervals, interval))
            return fail<Message::restarts_misfit>(report);
        if (status == WalkStatus::scan_end) {
            // The last block may have gone past what was left.
            decisions_left -= std::min(decisions_left, decoder.decisions());
            coder.finish();
            return true;
        }
        from = to;
    }
}

}  // namespace

bool decode_arithmetic_scans(ImageState& image, FailureReport& report) {
    image.conditioning = ArithmeticConditioning{};
    image.has_rst_error_counts = false;
    image.rst_error_counts.clear();
    std::uint64_t decisions_left = image.huffman_data.size() * 8 * DECISIONS_PER_BIT + DECISION_ALLOWANCE;
    if (!for_each_scan(image, report, [&image, &report, &decisions_left] {
            return decode_scan(image, report, decisions_left);
        }))
        return false;
    if (static_cast<std::size_t>(image.scan_count) + 1 != image.scan_positions.size())
        return fail<Message::decode_error>(report, image.scan_count, 0);
    image.pad_bit = 0xFF;  // no padding bit is involved
    if (!arithmetic_scans_code_back_identically(image, report))
        return fail<Message::arithmetic_not_reproducible>(report);
    return true;
}

}  // namespace tessary
