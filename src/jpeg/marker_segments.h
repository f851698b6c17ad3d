// Marker segment interpreter and frame setup.
// A segment is 0xFF, its type, a 2-byte big-endian length counting itself and
// the payload, then the payload; "segment length" below is stored length + 2.
#pragma once
#include <cstdint>

#include "common/failure_report.h"
#include "jpeg/codec_settings.h"
#include "jpeg/frame_bounds.h"
#include "jpeg/image_state.h"

namespace tessary {

// Applies one segment (bytes from its 0xFF on, `length` bytes) to the image.
// @return false after a fatal error; a warning (unknown marker) returns true.
bool interpret_segment(ImageState& image, FailureReport& report, std::uint8_t type, int length,
                       const std::uint8_t* segment);

// Interprets the frame-level segments of image.header_data, checks the frame,
// computes the block grids, refuses frames above the budget or beyond what
// the file's coded data can hold (see check_frame_bounds), allocates
// coefficients and per-block arrays, and chooses the settings when
// settings.auto_settings is set. @return false on failure.
bool setup_frame(ImageState& image, FailureReport& report, const FrameBudget& budget,
                 CodecSettings& settings);
// setup_frame() up to the limits: the frame and its block grids, nothing
// allocated and no settings chosen. @return false on failure.
bool interpret_frame(ImageState& image, FailureReport& report, const FrameBudget& budget);

// Builds the canonical codes (T.81 Annex C), max_eob_run and the decode tree of
// one table. @return false when the counts over-subscribe the code space or the
// tree would not fit its 512 entries (nothing is written outside them).
bool build_huffman_table(const std::uint8_t counts[16], const std::uint8_t* symbols,
                         HuffmanCodeTable& table, HuffmanDecodeTree& tree);

// Walks header_data from `offset`, applying DHT, DRI and SOS, and stops after
// the next SOS. @return 1 when a scan header was applied (offset is then just
// past it), 0 at the end of the header, -1 after a fatal error.
int apply_next_scan_header(ImageState& image, FailureReport& report, std::size_t& offset);

// Applies the scan headers of image.header_data one by one, calling
// code_scan() after each with image.scan_count counting from 0.
// @return false after a fatal error or when code_scan() returned false.
template <class CodeScan>
bool for_each_scan(ImageState& image, FailureReport& report, CodeScan code_scan) {
    image.scan_count = 0;
    for (std::size_t offset = 0;; ++image.scan_count) {
        const int found = apply_next_scan_header(image, report, offset);
        if (found <= 0) return found == 0;
        if (!code_scan()) return false;
    }
}

}  // namespace tessary
