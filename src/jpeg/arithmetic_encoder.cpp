/*
 * Codes the coefficient planes of an arithmetic-coded frame into entropy-coded bytes, scan by scan
 * and restart interval by interval. The bytes of all scans go into one buffer, with the offsets of
 * scans and RST markers in lists beside it. The result is gathered apart from the image, so one
 * caller can move it in once every scan has succeeded, while the other only compares it with what
 * the image already holds.
 */
#include "jpeg/arithmetic_encoder.h"

#include <new>

#include "common/failure_report.h"
#include "jpeg/arithmetic_blocks.h"
#include "jpeg/image_state.h"
#include "jpeg/marker_segments.h"
#include "jpeg/qm_coder.h"

namespace tessary {

namespace {

// Both scan lists get a closing entry, so scan i spans entries i to i + 1: two scans give three
// entries. `scan_restarts` holds indexes into `restarts`, not byte offsets.
struct CodedScans {
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> scan_positions;
    std::vector<std::uint32_t> restarts;
    std::vector<std::uint32_t> scan_restarts;
};

std::uint32_t position(std::size_t size) { return static_cast<std::uint32_t>(size); }

bool encode_scan(ImageState& image, FailureReport& report, CodedScans& out) {
    const int scan = image.scan_count;
    ScanLayout layout;
    if (!prepare_scan_layout(image, layout)) return fail<Message::encode_error>(report, scan, 0);
    QmEncoder encoder(out.data);
    ArithmeticScan<QmEncoder> coder(encoder, image, layout);
    if (!coder.valid()) return fail<Message::spectral_selection_out_of_range>(report);
    // Values the point transform shifts to zero stay out of the masks: with al = 2 the limit is 3,
    // so magnitudes from 4 on count.
    ScanViews views(layout, image.scan_ss, image.scan_se, (1 << image.scan_al) - 1, false);
    coder.attach(views);
    auto visit = [&coder](const ScanSlot& slot, int b) { return coder.block(slot, b); };
    ScanCursor cursor;
    for (;;) {
        encoder.start();
        coder.start_interval();
        const WalkStatus status = walk_interval(layout, cursor, image.restart_interval, visit);
        if (status == WalkStatus::error) return fail<Message::encode_error>(report, scan, cursor.position);
        encoder.finish();
        // Checked before any offset of this interval is recorded, as `position` would cut a larger
        // size to 32 bits.
        if (out.data.size() > UINT32_MAX) return fail<Message::out_of_memory>(report);
        if (status == WalkStatus::scan_end) break;
        // Reached only between intervals, so a scan of three intervals records two markers here.
        out.restarts.push_back(position(out.data.size()));
    }
    // RST markers the JPEG had after the scan's last interval.
    const auto index = static_cast<std::size_t>(scan);
    const int trailing = (image.has_rst_error_counts && index < image.rst_error_counts.size())
                             ? image.rst_error_counts[index]
                             : 0;
    // Trailing markers all share the scan's end offset, which is how the decoder recognises and
    // counts them.
    out.restarts.insert(out.restarts.end(), static_cast<std::size_t>(trailing), position(out.data.size()));
    return true;
}

bool code_all_scans(ImageState& image, FailureReport& report, std::size_t input_size, CodedScans& out) {
    if (input_size > 0) out.data.reserve(input_size / 2 * 3 + 1024);
    // As after the reset: DRI and DAC count from where they stand in the header.
    image.restart_interval = 0;
    image.conditioning = ArithmeticConditioning{};
    const bool coded = for_each_scan(image, report, [&image, &report, &out] {
        out.scan_positions.push_back(position(out.data.size()));
        out.scan_restarts.push_back(position(out.restarts.size()));
        return encode_scan(image, report, out);
    });
    if (!coded) return false;
    out.scan_positions.push_back(position(out.data.size()));
    out.scan_restarts.push_back(position(out.restarts.size()));
    return true;
}

}  // namespace

bool encode_arithmetic_scans(ImageState& image, FailureReport& report, std::size_t input_size) {
    CodedScans coded;
    if (!code_all_scans(image, report, input_size, coded)) return false;
    image.huffman_data = std::move(coded.data);
    image.scan_positions = std::move(coded.scan_positions);
    image.arithmetic_restarts = std::move(coded.restarts);
    image.arithmetic_scan_restarts = std::move(coded.scan_restarts);
    image.restart_positions.clear();
    return true;
}

// Offsets are compared as well as bytes, since equal bytes alone would not show that a marker or
// scan boundary had moved.
bool arithmetic_scans_code_back_identically(ImageState& image, FailureReport& report) {
    return run_trial(report, [&] {
        CodedScans coded;
        return code_all_scans(image, report, image.jpeg_size, coded) && coded.data == image.huffman_data &&
               coded.scan_positions == image.scan_positions && coded.restarts == image.arithmetic_restarts &&
               coded.scan_restarts == image.arithmetic_scan_restarts;
    });
}

}  // namespace tessary
