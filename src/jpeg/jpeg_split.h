// Cutting a JPEG (from just after SOI) into its marker segments, its
// entropy-coded data (unstuffed, without RST markers) and the bytes after EOI.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/failure_report.h"
#include "jpeg/segment_walker.h"

namespace tessary {

struct JpegSplit {
    std::vector<std::uint8_t> header;    // every marker segment, complete, in file order
    std::vector<std::uint8_t> huffman;   // all scans' data
    std::vector<std::uint8_t> trailing;  // after EOI
    bool has_rst_error_counts = false;
    std::vector<std::uint8_t> rst_error_counts;  // per scan: RST markers after its last data byte
    std::vector<std::uint16_t> fill_bytes;       // per scan: 0xFF fill before its marker; empty when none
    int scan_count = 0;
    // Not part of the image state; they let a split be merged back without
    // re-encoding: where each scan's data begins in `huffman` (plus the end),
    // and the last byte of every interval that an RST marker followed.
    std::vector<std::uint32_t> scan_starts;
    std::vector<std::uint32_t> restart_ends;
    // An arithmetic-coded frame's intervals may be empty, and RST markers
    // then follow one another: where each stood in `huffman`, and per scan
    // the index of its first (plus the end). restart_ends and
    // rst_error_counts stay empty for such a frame.
    bool arithmetic = false;
    std::vector<std::uint32_t> arithmetic_restarts;
    std::vector<std::uint32_t> arithmetic_scan_restarts;
    std::size_t consumed = 0;  // input bytes examined
    // Where each segment of `header` stood in the input, the ones taken
    // before a fatal error too: what option -d drops is cut from the file
    // along the same walk. A COM segment whose length was off by two ends
    // after the two bytes the split dropped.
    std::vector<MarkerSegment> input_segments;
};

// Splits `size` bytes at `data`. Warnings go to `report`.
// @return false after a fatal error (the buffers are then not to be used);
// may throw std::bad_alloc.
bool split_jpeg(FailureReport& report, const std::uint8_t* data, std::size_t size, JpegSplit& out);

}  // namespace tessary
