// Everything known about the image being processed: frame geometry,
// components, tables, the current scan, the coefficients, the byte buffers cut
// out of the JPEG and the side information needed to rebuild it bit for bit.
// One image at a time; reset_image_state() returns it to the empty state.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/zeroed_allocator.h"

namespace tessary {

constexpr int MAX_COMPONENTS = 4;
// refinement_limit when the encoder ended refinement runs only where it had to.
constexpr std::uint32_t NO_REFINEMENT_LIMIT = UINT32_MAX;

struct ComponentInfo {
    const std::uint16_t* quant_table = nullptr;  // one of ImageState::quant_tables, zigzag order
    int dc_table = -1;
    int ac_table = -1;
    int h_sampling = -1;
    int v_sampling = -1;
    int blocks_per_mcu = -1;
    int block_rows = -1;     // of the MCU-padded grid
    int block_columns = -1;
    int block_count = -1;    // length of every per-block array of the component
    int image_block_rows = -1;
    int image_block_columns = -1;
    int image_block_count = -1;
    int settings_index = -1;
    int component_id = -1;
};

// A plane's coefficients start at zero without being written: the pages of
// a sparse image's many all-zero stretches are then never taken.
using CoefficientPlane = ZeroedVector<std::int16_t>;

// 64 planes, one per zigzag position; element b of plane z is the coefficient
// at z of block b (b = grid row * block_columns + grid column).
struct CoefficientStore {
    CoefficientPlane planes[64];
};

// The conditioning of arithmetic-coded scans per table (a DAC segment's, or
// T.81's defaults): the bounds L and U of the DC difference categories, and
// the position Kx after which AC magnitudes have their own bins.
struct ArithmeticConditioning {
    std::uint8_t dc_lower[4] = {0, 0, 0, 0};
    std::uint8_t dc_upper[4] = {1, 1, 1, 1};
    std::uint8_t ac_kx[4] = {5, 5, 5, 5};
};

struct HuffmanCodeTable {
    std::uint16_t code[256];    // right-aligned
    std::uint16_t length[256];  // 0: the symbol has no code
    std::uint16_t max_eob_run;
};

// Entry n: successor of node n on a 0 bit, entry 256 + n on a 1 bit.
// 0: no code continues, 1..255: internal node, 256 + s: leaf of symbol s.
struct HuffmanDecodeTree {
    std::uint16_t entries[512];
};

// Bytes that stand after a scan's coded data and its padding, before the
// marker after it (decoders skip them), as they lie in huffman_data.
struct ScanSurplus {
    std::uint32_t scan = 0;
    std::vector<std::uint8_t> bytes;
};

struct ImageState {
    // Frame.
    int image_width = 0;
    int image_height = 0;
    int component_count = 0;
    int coding_mode = 0;  // 0 none, 1 sequential, 2 progressive
    bool arithmetic = false;  // SOF9 / SOF10: the scans are arithmetic-coded
    int max_h_sampling = 0;
    int max_v_sampling = 0;
    int mcu_columns = 0;
    int mcu_rows = 0;
    int mcu_count = 0;
    int restart_interval = 0;
    ComponentInfo components[MAX_COMPONENTS];

    // Tables.
    std::uint16_t quant_tables[4][64] = {};
    HuffmanCodeTable huffman_code_tables[2][4] = {};   // [class 0 DC / 1 AC][number]
    HuffmanDecodeTree huffman_decode_trees[2][4] = {};
    bool huffman_table_present[2][4] = {};
    ArithmeticConditioning conditioning;

    // Current scan.
    int scan_component_count = 0;
    int scan_components[4] = {};
    int scan_ss = 0;
    int scan_se = 0;
    int scan_ah = 0;
    int scan_al = 0;
    int scan_count = 0;

    CoefficientStore coefficients[MAX_COMPONENTS];

    // Byte buffers; their sizes are header_length, huffman_length, trailing_length.
    std::vector<std::uint8_t> header_data;
    std::vector<std::uint8_t> huffman_data;
    std::vector<std::uint8_t> trailing_data;
    // One entry per scan: RST markers after its last data byte. Absent when
    // no scan had any (has_rst_error_counts false).
    bool has_rst_error_counts = false;
    std::vector<std::uint8_t> rst_error_counts;
    std::vector<std::uint32_t> scan_positions;     // one per scan plus the end
    std::vector<std::uint32_t> restart_positions;  // empty when absent
    // Arithmetic-coded scans, whose intervals may hold no byte at all: where
    // in huffman_data each RST marker stood, and per scan the index of its
    // first one (plus the end). Huffman-coded scans leave both empty.
    std::vector<std::uint32_t> arithmetic_restarts;
    std::vector<std::uint32_t> arithmetic_scan_restarts;
    std::uint8_t pad_bit = 0xFF;                   // 0, 1, or 0xFF while unknown
    // Per scan, the 0xFF fill bytes before the marker after it (empty when no
    // scan has any); T.81 lets an encoder put any number there.
    std::vector<std::uint16_t> fill_bytes;
    // Facts about the JPEG's encoder that the coefficients do not tell, kept
    // in the container's extension block: the number of pending correction
    // bits above which it ended AC refinement runs early, and whether it
    // coded with the standard tables of T.81 Annex K without writing a DHT.
    std::uint32_t refinement_limit = NO_REFINEMENT_LIMIT;
    // When no single limit explains every AC refinement scan: one limit per
    // such scan, in scan order (NO_REFINEMENT_LIMIT for a scan without one).
    std::vector<std::uint32_t> refinement_limits;
    bool standard_huffman_tables = false;
    // Whether an interval whose data ends on a byte boundary still gets a
    // whole byte of pad bits.
    bool padding_byte = false;
    // Whether a block's zeros after its last value are coded as runs of
    // sixteen as far as they go, before the end of block.
    bool zero_runs_before_eob = false;
    // Above 0: the encoder's longest end-of-band run, shorter than its
    // tables', in AC first scans and, when eob_run_cap_refinement, in
    // refinement scans too.
    int eob_run_cap = 0;
    bool eob_run_cap_refinement = false;
    // Whether scans end with the other pad bit than restart intervals (pad_bit).
    bool scan_end_pad_differs = false;
    // Bytes after the coded data of some scans, in scan order.
    std::vector<ScanSurplus> scan_surplus;
    // Above 0: the largest DC magnitude of a JPEG whose encoder let DC
    // values drift beyond what 8-bit samples give; every component's DC
    // values and residuals are then bounded by it where their own bound is
    // smaller (see range_check.h).
    int wide_dc = 0;

    // Per-block arrays of each component, allocated by setup_frame().
    std::vector<std::uint8_t> nonzero_inner[MAX_COMPONENTS];
    std::vector<std::uint8_t> nonzero_row[MAX_COMPONENTS];
    std::vector<std::uint8_t> nonzero_column[MAX_COMPONENTS];
    std::vector<std::uint8_t> inner_max_x[MAX_COMPONENTS];
    std::vector<std::uint8_t> inner_max_y[MAX_COMPONENTS];
    // Visiting order of the frequency positions per component (identity when empty).
    std::array<std::uint8_t, 64> scan_order[MAX_COMPONENTS];

    // Statistics of the file, not touched by the reset.
    std::size_t jpeg_size = 0;
    std::size_t compressed_size = 0;

    ImageState();

    // Gives component c zero-filled coefficient planes and per-block arrays
    // of `blocks` entries.
    void allocate_blocks(int c, std::size_t blocks);
};

// Releases every buffer and returns the image to the empty state.
void reset_image_state(ImageState& image);

}  // namespace tessary
