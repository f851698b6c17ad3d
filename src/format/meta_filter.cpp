#include "format/meta_filter.h"

#include <cstring>

namespace tessary {

bool is_essential_segment(std::uint8_t type) {
    switch (type) {
        case 0xC0: case 0xC1: case 0xC2:  // SOF0, SOF1, SOF2
        case 0xC4: case 0xDA: case 0xDB: case 0xDD:  // DHT, SOS, DQT, DRI
            return true;
        default:
            return false;
    }
}

namespace {

// End of the entropy-coded data starting at `pos`: the first 0xFF followed by
// neither a stuffed 0x00 nor an RST marker.
std::size_t scan_data_end(const std::vector<std::uint8_t>& jpeg, std::size_t pos) {
    for (; pos + 1 < jpeg.size(); ++pos) {
        if (jpeg[pos] != 0xFF) continue;
        const std::uint8_t next = jpeg[pos + 1];
        if (next != 0x00 && (next < 0xD0 || next > 0xD7)) return pos;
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
    while (pos + 4 <= size && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xD9) {
        const std::uint8_t type = jpeg[pos + 1];
        const std::size_t end = pos + 2 + (std::size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3]);
        if (end > size) break;
        if (is_essential_segment(type)) append(out, jpeg, pos, end);
        pos = end;
        if (type == 0xDA) {
            const std::size_t data_end = scan_data_end(jpeg, pos);
            append(out, jpeg, pos, data_end);
            pos = data_end;
        }
    }
    append(out, jpeg, pos, size);  // EOI and what follows
    return out;
}

}  // namespace tessary
