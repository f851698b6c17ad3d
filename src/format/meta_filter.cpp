#include "format/meta_filter.h"

#include <cstring>

#include "jpeg/segment_bytes.h"
#include "jpeg/segment_walker.h"

namespace tessary {

bool is_essential_segment(std::uint8_t type) {
    switch (type) {
        case MARKER_SOF0: case MARKER_SOF1: case MARKER_SOF2: case MARKER_SOF9: case MARKER_SOF10: case MARKER_DAC:
        case MARKER_DHT: case MARKER_SOS: case MARKER_DQT: case MARKER_DRI:
            return true;
        default:
            return false;
    }
}

namespace {

// End of the entropy-coded data starting at `pos`: the first 0xFF followed by
// neither a stuffed 0x00, an RST marker nor another 0xFF (fill bytes stay
// with the scan, as the split keeps them).
std::size_t scan_data_end(const std::vector<std::uint8_t>& jpeg, std::size_t pos) {
    for (; pos + 1 < jpeg.size(); ++pos) {
        if (jpeg[pos] != 0xFF) continue;
        const std::uint8_t next = jpeg[pos + 1];
        if (next != 0x00 && next != 0xFF && !is_rst_marker(next)) return pos;
    }
    return jpeg.size();
}

// Appends jpeg[first, last) to out. (vector::insert of a range here makes GCC 12
// see a write into an empty region and warn.)
void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& jpeg, std::size_t first,
            std::size_t last) {
    if (last <= first) return;
    const std::size_t at = out.size();
    out.resize(at + (last - first));
    std::memcpy(out.data() + at, jpeg.data() + first, last - first);
}

}  // namespace

std::vector<std::uint8_t> jpeg_without_meta(const std::vector<std::uint8_t>& jpeg) {
    std::vector<std::uint8_t> out;
    out.reserve(jpeg.size());
    const std::size_t size = jpeg.size();
    std::size_t pos = size >= 2 ? 2 : size;
    append(out, jpeg, 0, pos);  // SOI
    // Anything but a complete segment ends the walk, and every byte from there
    // on is kept; the split refuses a file with a segment cut off or too short
    // for its length field.
    MarkerSegment segment;
    while (pos + 1 < size && jpeg[pos] == 0xFF && jpeg[pos + 1] != MARKER_EOI &&
           segment_at(jpeg.data(), size, pos, segment) == SegmentAt::segment) {
        if (is_essential_segment(segment.type)) append(out, jpeg, segment.start, segment.end);
        pos = segment.end;
        if (segment.type == MARKER_SOS) {
            const std::size_t data_end = scan_data_end(jpeg, pos);
            append(out, jpeg, pos, data_end);
            pos = data_end;
        }
    }
    append(out, jpeg, pos, size);  // EOI and what follows
    return out;
}

}  // namespace tessary
