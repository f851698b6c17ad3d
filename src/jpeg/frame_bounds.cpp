#include "jpeg/frame_bounds.h"

#include <vector>

#include "common/failure_report.h"
#include "jpeg/frame_bounds_testing.h"
#include "jpeg/image_state.h"
#include "jpeg/scan_walk.h"
#include "jpeg/segment_bytes.h"
#include "jpeg/segment_walker.h"

namespace tessary {

namespace {

using u64 = unsigned long long;  // for printing

constexpr std::uint64_t COEFFICIENT_BYTES_PER_BLOCK = 64 * sizeof(std::int16_t);

// A sequential block codes a DC difference and at least an end of block, two
// codes of one bit or more. A progressive DC scan codes one code or one bit
// per block.
constexpr std::uint64_t SEQUENTIAL_BLOCK_BITS = 2;
constexpr std::uint64_t DC_BLOCK_BITS = 1;
// No end-of-band run codes more blocks per bit than the longest, 32767 blocks
// in a code and 14 extra bits.
constexpr std::uint64_t LONGEST_RUN_BLOCKS = 32767;
constexpr std::uint64_t LONGEST_RUN_BITS = 15;

// Blocks inside end-of-band runs cost almost no data but still a visit in
// every scan, in both directions. Real progressive files visit a block a few
// times per bit of their data; far more visits are refused so that the time a
// file takes stays in proportion to its size. Small files get an allowance.
constexpr std::uint64_t VISITS_PER_BIT = 16;
constexpr std::uint64_t VISIT_ALLOWANCE = std::uint64_t{1} << 22;
// An arithmetic coder spends next to nothing on its likeliest decisions, and
// an interval of them may leave no byte at all: its data tells no least size.
// The visits are bounded as above (photographs need far fewer than one per
// bit), with a larger allowance for plain pictures, whose data is tiny.
constexpr std::uint64_t ARITHMETIC_VISIT_ALLOWANCE = std::uint64_t{1} << 24;

// Every block of every component codes four symbols into a TSY file (its
// inner and its two edge non-zero counts and its DC length), each from an
// alphabet of two or more, and the adaptive models never give a symbol more
// than 254/255: at least 4 log2(255/254) > 1/44.2 bits per block, so fewer
// than 353 blocks per byte. A few bytes more cover the coder's registers and
// the zero bits it leaves implied at the end.
constexpr std::uint64_t BLOCKS_PER_TSY_BYTE = 353;
constexpr std::uint64_t TSY_SLACK_BYTES = 64;

int component_with_id(const ImageState& image, int id) {
    for (int c = 0; c < image.component_count; ++c)
        if (image.components[c].component_id == id) return c;
    return -1;
}

// The blocks one component contributes to a scan: every block of its MCUs
// when interleaved, its image blocks otherwise (see walk_interval).
std::uint64_t visited_blocks(const ComponentInfo& info, bool interleaved) {
    return static_cast<std::uint64_t>(interleaved ? info.block_count : info.image_block_count);
}

std::uint64_t min_scan_bits(ScanKind kind, std::uint64_t visits) {
    switch (kind) {
    case ScanKind::sequential:
        return visits * SEQUENTIAL_BLOCK_BITS;
    case ScanKind::dc_first:
    case ScanKind::dc_refine:
        return visits * DC_BLOCK_BITS;
    case ScanKind::ac_first:
    case ScanKind::ac_refine:
        return (visits * LONGEST_RUN_BITS + LONGEST_RUN_BLOCKS - 1) / LONGEST_RUN_BLOCKS;
    }
    return 0;
}

bool codes_dc(ScanKind kind) { return kind != ScanKind::ac_first && kind != ScanKind::ac_refine; }

std::uint64_t total_blocks(const ImageState& image) {
    std::uint64_t blocks = 0;
    for (int c = 0; c < image.component_count; ++c)
        blocks += static_cast<std::uint64_t>(image.components[c].block_count);
    return blocks;
}

bool check_limits(const ImageState& image, FailureReport& report, const Limits& limits,
                  const ScanDemand& demand) {
    const std::uint64_t pixels = std::uint64_t(image.image_width) * std::uint64_t(image.image_height);
    if (limits.max_pixels != 0 && pixels > limits.max_pixels)
        return fail<Message::pixels_over_limit>(report, image.image_width, image.image_height,
                                                u64(limits.max_pixels));
    if (limits.max_scans != 0 && demand.scans > limits.max_scans)
        return fail<Message::scans_over_limit>(report, u64(demand.scans), limits.max_scans);
    const std::uint64_t coefficient_bytes = total_blocks(image) * COEFFICIENT_BYTES_PER_BLOCK;
    if (limits.max_coefficient_bytes != 0 && coefficient_bytes > limits.max_coefficient_bytes)
        return fail<Message::coefficients_over_limit>(report, u64(coefficient_bytes),
                                                      u64(limits.max_coefficient_bytes));
    return true;
}

// A JPEG's scans can code no more than its scan data holds, and must not take
// far longer than their size warrants.
bool check_scan_data(const ImageState& image, FailureReport& report, const ScanDemand& demand) {
    const std::size_t bytes = image.huffman_data.size();
    const std::uint64_t bits = std::uint64_t{bytes} * 8;
    if (!image.arithmetic && demand.min_bits > bits)
        return fail<Message::scan_data_too_short>(report, image.image_width, image.image_height,
                                                  u64((demand.min_bits + 7) / 8), bytes);
    const std::uint64_t allowance = image.arithmetic ? ARITHMETIC_VISIT_ALLOWANCE : VISIT_ALLOWANCE;
    if (demand.visits > bits * VISITS_PER_BIT + allowance)
        return fail<Message::too_many_block_visits>(report, u64(demand.scans), u64(demand.visits), bytes);
    return true;
}

// A TSY file codes the coefficients of every block; its size bounds the
// frame it can restore.
bool check_tsy_size(const ImageState& image, FailureReport& report, std::uint64_t size) {
    if (total_blocks(image) > (size + TSY_SLACK_BYTES) * BLOCKS_PER_TSY_BYTE)
        return fail<Message::tsy_too_small>(report, image.image_width, image.image_height, u64(size));
    return true;
}

}  // namespace

ScanDemand scan_demand(const ImageState& image) {
    ScanDemand demand;
    bool dc_coded[MAX_COMPONENTS] = {};
    SegmentWalker walk(image.header_data);
    for (MarkerSegment segment; walk.next(segment);) {
        if (segment.type != MARKER_SOS) continue;
        const std::uint8_t* seg = &image.header_data[segment.start];
        const std::size_t length = segment.length();
        ++demand.scans;
        const int count = length > 4 ? seg[4] : 0;
        const std::size_t fields = 5 + 2 * static_cast<std::size_t>(count);
        if (count < 1 || count > MAX_COMPONENTS || fields + 3 > length) continue;
        const int se = seg[fields + 1];
        const int ah = seg[fields + 2] >> 4;
        const ScanKind kind = scan_kind_of(image.coding_mode, count, se, ah);
        int components[MAX_COMPONENTS];
        bool known = true;
        for (int i = 0; i < count; ++i) {
            components[i] = component_with_id(image, seg[5 + 2 * i]);
            known = known && components[i] >= 0;
        }
        if (!known) continue;
        std::uint64_t visits = 0;
        for (int i = 0; i < count; ++i) {
            visits += visited_blocks(image.components[components[i]], count > 1);
            if (codes_dc(kind)) dc_coded[components[i]] = true;
        }
        demand.visits += visits;
        demand.min_bits += min_scan_bits(kind, visits);
    }
    // A component no scan codes a DC value of is no image; it is charged one
    // bit per block all the same.
    for (int c = 0; c < image.component_count; ++c)
        if (!dc_coded[c]) demand.min_bits += visited_blocks(image.components[c], false);
    return demand;
}

bool check_frame_bounds(ImageState& image, FailureReport& report, const FrameBudget& budget) {
    const ScanDemand demand = scan_demand(image);
    if (!check_limits(image, report, budget.limits, demand)) return false;
    // A JPEG's arithmetic-coded scans may hold no byte; its split leaves their RST places.
    if (!image.huffman_data.empty() || !image.arithmetic_scan_restarts.empty())
        return check_scan_data(image, report, demand);
    if (budget.has_input) return check_tsy_size(image, report, budget.input_size);
    return true;
}

}  // namespace tessary
