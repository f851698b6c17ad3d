/*
 * Sets an image's starting values, sizes the storage of one component at a time, and returns the
 * whole object to empty so that it can hold the next image. The reset restores defaults field by
 * field instead of assigning a fresh ImageState, so a new field keeps its old value between images
 * unless it gets a line there.
 */
#include "jpeg/image_state.h"

#include <numeric>

namespace tessary {

static void set_identity_order(std::array<std::uint8_t, 64>& order) {
    std::iota(order.begin(), order.end(), std::uint8_t{0});
}

ImageState::ImageState() {
    // The arrays have no initializer of their own; without this loop their entries would be
    // indeterminate.
    for (auto& order : scan_order) set_identity_order(order);
}

void ImageState::allocate_blocks(int c, std::size_t blocks) {
    for (auto& plane : coefficients[c].planes)
        plane = CoefficientPlane(blocks);  // made whole: see ZeroedVector
    // assign() also overwrites entries already there, so nothing from an earlier allocation
    // survives.
    nonzero_inner[c].assign(blocks, 0);
    nonzero_row[c].assign(blocks, 0);
    nonzero_column[c].assign(blocks, 0);
    inner_max_x[c].assign(blocks, 0);
    inner_max_y[c].assign(blocks, 0);
}

template <typename Buffer>
static void release(Buffer& buffer) {
    // Swapping with an empty temporary gives the memory back, where clear() would keep a vector's
    // capacity.
    Buffer().swap(buffer);
}

void reset_image_state(ImageState& s) {
    release(s.header_data);
    release(s.huffman_data);
    release(s.trailing_data);
    release(s.rst_error_counts);
    s.has_rst_error_counts = false;
    release(s.restart_positions);
    release(s.scan_positions);
    release(s.arithmetic_restarts);
    release(s.arithmetic_scan_restarts);
    for (int c = 0; c < MAX_COMPONENTS; ++c) {
        release(s.nonzero_inner[c]);
        release(s.inner_max_x[c]);
        release(s.inner_max_y[c]);
        release(s.nonzero_row[c]);
        release(s.nonzero_column[c]);
        set_identity_order(s.scan_order[c]);
        for (auto& plane : s.coefficients[c].planes) release(plane);
        s.components[c] = ComponentInfo{};
    }
    s.image_width = s.image_height = s.component_count = 0;
    s.max_h_sampling = s.max_v_sampling = 0;
    s.mcu_count = s.mcu_columns = s.mcu_rows = 0;
    s.restart_interval = 0;
    for (auto& table : s.quant_tables)
        for (auto& q : table) q = 0;
    // The code tables and decode trees keep their old contents; only these flags mark them as
    // absent.
    for (auto& row : s.huffman_table_present)
        for (auto& present : row) present = false;
    s.coding_mode = 0;
    s.arithmetic = false;
    s.conditioning = ArithmeticConditioning{};
    s.pad_bit = 0xFF;
    s.refinement_limit = NO_REFINEMENT_LIMIT;
    release(s.refinement_limits);
    release(s.fill_bytes);
    release(s.scan_surplus);
    s.standard_huffman_tables = false;
    s.scan_count = 0;
    s.padding_byte = false;
    s.zero_runs_before_eob = false;
    s.eob_run_cap = 0;
    s.eob_run_cap_refinement = false;
    s.scan_end_pad_differs = false;
    s.wide_dc = 0;
}

}  // namespace tessary
