// Header compaction: standard Huffman tables become their number, 8-bit
// quantization tables become differences, so the coded header shrinks.
// Restored headers come from untrusted files: the segment walker checks every
// segment against the header, and the table walks inside a segment stay
// within it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/container.h"
#include "format/segments.h"
#include "jpeg/meta_filter.h"
#include "jpeg/standard_huffman_tables.h"
#include "jpeg/segment_bytes.h"
#include "jpeg/segment_walker.h"

namespace tessary {
namespace {

constexpr int DQT_8BIT_SIZE = 65;    // precision/identifier byte and 64 entries
constexpr int DQT_16BIT_SIZE = 129;

using Bytes = std::vector<std::uint8_t>;

int count_sum(const std::uint8_t* counts) {
    int sum = 0;
    for (int i = 0; i < 16; ++i) sum += counts[i];
    return sum;
}

// Number of the standard table stored at q, or -1.
int standard_table_at(const Bytes& h, std::size_t q, std::size_t end) {
    for (int t = 0; t < 4; ++t) {
        const StandardHuffmanTable& table = STANDARD_HUFFMAN_TABLES[t];
        const std::size_t n = static_cast<std::size_t>(table.size);
        if (end - q >= n && std::memcmp(&h[q], table.bytes, n) == 0) return t;
    }
    return -1;
}

void compact_huffman_tables(Bytes& h, const MarkerSegment& seg) {
    std::size_t pos = seg.start + 4;
    while (pos < seg.end) {
        const std::size_t q = pos + 1;  // the class/identifier byte is kept
        if (seg.end - q < 16) return;
        const int t = standard_table_at(h, q, seg.end);
        if (t >= 0) {
            const int n = STANDARD_HUFFMAN_TABLES[t].size;
            std::memset(&h[q], 0, static_cast<std::size_t>(n));
            h[q] = static_cast<std::uint8_t>(n - t - 16);  // keeps the value count
            h[q + 1] = static_cast<std::uint8_t>(t);
        }
        pos = q + 16 + static_cast<std::size_t>(count_sum(&h[q]));
    }
}

void compact_quant_tables(Bytes& h, const MarkerSegment& seg) {
    std::size_t pos = seg.start + 4;
    while (pos < seg.end) {
        if ((h[pos] >> 4) == 1) {
            pos += DQT_16BIT_SIZE;
            continue;
        }
        if (seg.end - pos < DQT_8BIT_SIZE) return;
        for (std::size_t i = 64; i >= 2; --i) h[pos + i] = static_cast<std::uint8_t>(h[pos + i] - h[pos + i - 1]);
        pos += DQT_8BIT_SIZE;
    }
}

// A first count above 2 marks a compacted table; it is only ever written
// where the whole standard table fits, so anything else is damage.
bool restore_huffman_tables(FailureReport& report, Bytes& h, const MarkerSegment& seg) {
    std::size_t pos = seg.start + 4;
    while (pos < seg.end) {
        const std::size_t q = pos + 1;
        if (seg.end - q < 16) return true;  // left alone by compaction as well
        if (h[q] > 2) {
            const int t = h[q + 1];
            if (t > 3) return corrupt_data(report);
            const StandardHuffmanTable& table = STANDARD_HUFFMAN_TABLES[t];
            if (seg.end - q < static_cast<std::size_t>(table.size)) return corrupt_data(report);
            std::memcpy(&h[q], table.bytes, static_cast<std::size_t>(table.size));
        }
        pos = q + 16 + static_cast<std::size_t>(count_sum(&h[q]));
    }
    return true;
}

bool restore_quant_tables(FailureReport& report, Bytes& h, const MarkerSegment& seg) {
    std::size_t pos = seg.start + 4;
    while (pos < seg.end) {
        const std::size_t size = (h[pos] >> 4) == 1 ? DQT_16BIT_SIZE : DQT_8BIT_SIZE;
        if (seg.end - pos < size) return corrupt_data(report);
        if (size == DQT_8BIT_SIZE) {
            for (std::size_t i = 2; i <= 64; ++i) h[pos + i] = static_cast<std::uint8_t>(h[pos + i] + h[pos + i - 1]);
        }
        pos += size;
    }
    return true;
}

}  // namespace

// The walks below change bytes in place but never the size of h: the walker
// holds on to h.data().
void compact_header(Bytes& h) {
    SegmentWalker walk(h);
    for (MarkerSegment seg; walk.next(seg);) {
        if (seg.type == MARKER_DHT) compact_huffman_tables(h, seg);
        if (seg.type == MARKER_DQT) compact_quant_tables(h, seg);
    }
}

bool restore_header(FailureReport& report, Bytes& h) {
    SegmentWalker walk(h);
    for (MarkerSegment seg; walk.next(seg);) {
        if (seg.type == MARKER_DHT && !restore_huffman_tables(report, h, seg)) return false;
        if (seg.type == MARKER_DQT && !restore_quant_tables(report, h, seg)) return false;
    }
    if (walk.damaged()) return corrupt_data(report);
    return true;
}

bool discard_meta_info(FailureReport& report, Bytes& h) {
    Bytes kept;
    kept.reserve(h.size());
    SegmentWalker walk(h);
    for (MarkerSegment seg; walk.next(seg);)
        if (is_essential_segment(seg.type)) kept.insert(kept.end(), h.begin() + seg.start, h.begin() + seg.end);
    if (walk.damaged()) return corrupt_data(report);
    h = std::move(kept);
    return true;
}

}  // namespace tessary
