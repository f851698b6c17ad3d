#include "jpeg/meta_filter.h"

#include <cstring>
#include <utility>

#include "common/failure_report.h"
#include "jpeg/jpeg_split.h"
#include "jpeg/segment_bytes.h"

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

// Appends jpeg[first, last) to out. (vector::insert of a range here makes GCC 12
// see a write into an empty region and warn.)
void append(std::vector<std::uint8_t>& out, const std::uint8_t* jpeg, std::size_t first, std::size_t last) {
    if (last <= first) return;
    const std::size_t at = out.size();
    out.resize(at + (last - first));
    std::memcpy(out.data() + at, jpeg + first, last - first);
}

// The segments compression finds in the file after SOI, the ones before a
// fault included: the file is split as compression splits it, so both accept
// the same files and -d drops the same bytes the restored file lacks. The
// split's copy of the scan data is gone when this returns.
std::vector<MarkerSegment> segments_after_soi(const std::uint8_t* data, std::size_t size) {
    FailureReport scratch;  // the split's warnings are the compressing run's to give
    JpegSplit split;
    split_jpeg(scratch, data, size, split);
    return std::move(split.input_segments);
}

}  // namespace

std::vector<std::uint8_t> jpeg_without_meta(const std::uint8_t* jpeg, std::size_t size) {
    if (size == 0) return {};
    const std::size_t soi = size >= 2 ? 2 : size;
    const std::vector<MarkerSegment> segments = segments_after_soi(jpeg + soi, size - soi);
    std::vector<std::uint8_t> out;
    out.reserve(size);
    std::size_t pos = 0;
    for (const MarkerSegment& segment : segments) {
        const std::size_t start = soi + segment.start;
        append(out, jpeg, pos, start);  // SOI or a scan's data
        if (is_essential_segment(segment.type)) append(out, jpeg, start, soi + segment.end);
        pos = soi + segment.end;
    }
    append(out, jpeg, pos, size);  // EOI and what follows, or all from where the split stopped
    return out;
}

}  // namespace tessary
