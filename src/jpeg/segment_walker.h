// The one walk over marker segments held in a buffer: the header of a JPEG
// (header_data, or a header restored from a TSY file) or the bytes of a JPEG
// file itself. A segment is 0xFF, its type, a 2-byte big-endian length that
// counts itself and the payload, then the payload. Every caller gets the same
// bounds checks; what a damaged segment means is the caller's to say.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessary {

struct FailureReport;

struct MarkerSegment {
    std::size_t start = 0;  // at its 0xFF
    std::size_t end = 0;    // one past its last byte
    std::uint8_t type = 0;

    std::size_t length() const { return end - start; }  // stored length + 2
};

enum class SegmentAt {
    segment,     // a complete segment
    end,         // the position is at (or past) the end of the buffer
    incomplete,  // fewer than the 4 bytes of type and length are left
    too_short,   // the stored length is below 2, too short for the length itself
    cut_off,     // the segment runs past the end of the buffer
};

// Reads the segment at `pos` of [data, data + size). Only a complete segment
// fills `segment`. The byte at `pos` is not checked to be 0xFF.
inline SegmentAt segment_at(const std::uint8_t* data, std::size_t size, std::size_t pos,
                            MarkerSegment& segment) {
    if (pos >= size) return SegmentAt::end;
    if (size - pos < 4) return SegmentAt::incomplete;
    const std::size_t stored = std::size_t{data[pos + 2]} << 8 | data[pos + 3];
    if (stored < 2) return SegmentAt::too_short;
    if (stored + 2 > size - pos) return SegmentAt::cut_off;
    segment.start = pos;
    segment.end = pos + stored + 2;
    segment.type = data[pos + 1];
    return SegmentAt::segment;
}

// Walks the segments of a header from `from` to its end:
//     SegmentWalker walk(header);
//     for (MarkerSegment s; walk.next(s);) ...
//     if (walk.damaged()) ...
class SegmentWalker {
public:
    explicit SegmentWalker(const std::vector<std::uint8_t>& header, std::size_t from = 0)
        : data_(header.data()), size_(header.size()), position_(from) {}

    // @return true with the next segment; false at the end or at a damaged
    // segment, where the walk then stays.
    bool next(MarkerSegment& segment) {
        state_ = segment_at(data_, size_, position_, segment);
        if (state_ != SegmentAt::segment) return false;
        position_ = segment.end;
        return true;
    }

    bool damaged() const { return state_ != SegmentAt::segment && state_ != SegmentAt::end; }
    SegmentAt state() const { return state_; }
    // Where the next segment starts (or the damaged one stands).
    std::size_t position() const { return position_; }
    // The type byte of the damaged segment (0 when not even that is left).
    std::uint8_t damaged_type() const { return position_ + 1 < size_ ? data_[position_ + 1] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_;
    SegmentAt state_ = SegmentAt::end;
};

// The fatal error of a header walk that met a damaged segment:
// "incomplete marker segment at the end of the header" or "size mismatch in
// marker segment FF xx". @return false.
bool fail_damaged_segment(FailureReport& report, const SegmentWalker& walk);

}  // namespace tessary
