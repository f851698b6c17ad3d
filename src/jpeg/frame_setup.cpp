// Frame setup: interprets the frame-level segments of the header, computes the
// MCU and block grids, checks them against the limits and the coded data,
// allocates the coefficient storage and chooses the automatic compression
// settings.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "common/failure_report.h"
#include "jpeg/codec_settings.h"
#include "jpeg/frame_bounds.h"
#include "jpeg/marker_segments.h"
#include "jpeg/segment_bytes.h"
#include "jpeg/segment_walker.h"

namespace tessary {

namespace {

struct NoiseThresholdRow {
    int min_blocks[3];  // by settings_index
    std::uint8_t noise_threshold;
};

// First row whose threshold is at most the component's block count wins.
constexpr NoiseThresholdRow NOISE_THRESHOLD_ROWS[] = {
    {{76800, 19200, 19200}, 7}, {{19200, 4800, 4800}, 6}, {{10800, 2700, 2700}, 5},
    {{4800, 1200, 1200}, 5},    {{1200, 300, 300}, 4},    {{0, 0, 0}, 4},
};
static_assert(NOISE_THRESHOLD_ROWS[5].min_blocks[0] == 0 && NOISE_THRESHOLD_ROWS[5].min_blocks[1] == 0 &&
                  NOISE_THRESHOLD_ROWS[5].min_blocks[2] == 0,
              "the last row must match every component");
constexpr std::uint8_t AUTO_SEGMENT_COUNT = 10;

bool is_scan_level(std::uint8_t type) { return type == MARKER_DHT || type == MARKER_SOS || type == MARKER_DRI; }

// A DAC segment belongs to the scans that follow it; whether it means
// anything is known only once the frame header (which may come after it) is.
bool interpret_frame_segments(ImageState& image, FailureReport& report) {
    const std::vector<std::uint8_t>& header = image.header_data;
    SegmentWalker walk(header);
    MarkerSegment conditioning;
    bool has_conditioning = false;
    for (MarkerSegment segment; walk.next(segment);) {
        if (segment.type == MARKER_DAC && !has_conditioning) {
            conditioning = segment;
            has_conditioning = true;
        } else if (!is_scan_level(segment.type) && segment.type != MARKER_DAC &&
                   !interpret_segment(image, report, segment.type, static_cast<int>(segment.length()),
                                      &header[segment.start])) {
            return false;
        }
    }
    if (walk.damaged()) return fail_damaged_segment(report, walk);
    if (has_conditioning && !image.arithmetic)
        return interpret_segment(image, report, MARKER_DAC, static_cast<int>(conditioning.length()),
                                 &header[conditioning.start]);
    return true;
}

bool frame_is_complete(ImageState& image, FailureReport& report) {
    if (image.component_count == 0) return fail<Message::header_incomplete>(report);
    for (int c = 0; c < image.component_count; ++c) {
        const ComponentInfo& component = image.components[c];
        if (component.h_sampling == 0 || component.v_sampling == 0 || component.quant_table == nullptr ||
            image.coding_mode == 0 || component.quant_table[0] == 0)
            return fail<Message::header_information_incomplete>(report);
    }
    return true;
}

long long ceil_div(long long a, long long b) { return (a + b - 1) / b; }

// Sizes come from 16-bit dimensions and factors up to 15, so a padded grid may
// hold more blocks than an int counts; such a frame cannot be stored anyway.
bool compute_geometry(ImageState& s, FailureReport& report) {
    s.max_h_sampling = s.max_v_sampling = 0;
    for (int c = 0; c < s.component_count; ++c) {
        if (s.components[c].h_sampling > s.max_h_sampling) s.max_h_sampling = s.components[c].h_sampling;
        if (s.components[c].v_sampling > s.max_v_sampling) s.max_v_sampling = s.components[c].v_sampling;
    }
    s.mcu_rows = static_cast<int>(ceil_div(s.image_height, 8LL * s.max_v_sampling));
    s.mcu_columns = static_cast<int>(ceil_div(s.image_width, 8LL * s.max_h_sampling));
    s.mcu_count = s.mcu_rows * s.mcu_columns;  // at most 8192 * 8192
    for (int c = 0; c < s.component_count; ++c) {
        ComponentInfo& component = s.components[c];
        const long long rows = static_cast<long long>(component.v_sampling) * s.mcu_rows;
        const long long columns = static_cast<long long>(component.h_sampling) * s.mcu_columns;
        if (rows * columns > INT_MAX) return fail<Message::out_of_memory>(report);
        component.blocks_per_mcu = component.h_sampling * component.v_sampling;
        component.block_rows = static_cast<int>(rows);
        component.block_columns = static_cast<int>(columns);
        component.block_count = static_cast<int>(rows * columns);
        component.image_block_rows =
            static_cast<int>(ceil_div(static_cast<long long>(component.v_sampling) * s.image_height, 8LL * s.max_v_sampling));
        component.image_block_columns =
            static_cast<int>(ceil_div(static_cast<long long>(component.h_sampling) * s.image_width, 8LL * s.max_h_sampling));
        component.image_block_count = component.image_block_rows * component.image_block_columns;
        component.settings_index = (s.component_count <= 3) ? c : 0;
    }
    return true;
}

constexpr std::size_t BYTES_PER_BLOCK = 64 * sizeof(std::int16_t) + 5;

// The planes are zero-filled as they are made, which commits their memory; a
// frame whose storage cannot exist at all is refused by one trial request of
// the whole size first, rather than running the system out of memory.
bool storage_can_exist(const ImageState& image) {
    std::size_t total = 0;
    for (int c = 0; c < image.component_count; ++c)
        total += static_cast<std::size_t>(image.components[c].block_count) * BYTES_PER_BLOCK;
    void* volatile trial = std::malloc(total);
    if (trial == nullptr) return false;
    std::free(trial);
    return true;
}

bool allocate_component_storage(ImageState& image, FailureReport& report) {
    if (!storage_can_exist(image)) return fail<Message::out_of_memory>(report);
    for (int c = 0; c < image.component_count; ++c)
        image.allocate_blocks(c, static_cast<std::size_t>(image.components[c].block_count));
    return true;
}

void choose_automatic_settings(const ImageState& image, CodecSettings& settings) {
    for (int c = 0; c < image.component_count; ++c) {
        const ComponentInfo& component = image.components[c];
        settings.segment_count[c] = AUTO_SEGMENT_COUNT;
        for (const NoiseThresholdRow& row : NOISE_THRESHOLD_ROWS) {
            if (row.min_blocks[component.settings_index] <= component.block_count) {
                settings.noise_threshold[c] = row.noise_threshold;
                break;
            }
        }
    }
}

}  // namespace

bool interpret_frame(ImageState& image, FailureReport& report, const FrameBudget& budget) {
    return interpret_frame_segments(image, report) && frame_is_complete(image, report) &&
           compute_geometry(image, report) && check_frame_bounds(image, report, budget);
}

bool setup_frame(ImageState& image, FailureReport& report, const FrameBudget& budget,
                 CodecSettings& settings) {
    if (!interpret_frame(image, report, budget) || !allocate_component_storage(image, report)) return false;
    if (settings.auto_settings) choose_automatic_settings(image, settings);
    return true;
}

}  // namespace tessary
