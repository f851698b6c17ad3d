#include "jpeg/jpeg_split.h"

#include <cstring>

#include "common/failure_report.h"
#include "jpeg/segment_bytes.h"
#include "jpeg/segment_walker.h"

namespace tessary {

namespace {

constexpr int RST_COUNT_LIMIT = 255;
constexpr int FILL_LIMIT = 0xFFFF;  // 0xFF fill bytes kept before a marker

enum class Outcome { end_marker, end_of_data, fatal };

class Splitter {
public:
    Splitter(FailureReport& report, const std::uint8_t* data, std::size_t size, JpegSplit& out)
        : report_(report), start_(data), cursor_(data), end_(data + size), out_(out) {}

    Outcome split_segments();
    void take_trailing() {
        out_.trailing.assign(cursor_, end_);
        cursor_ = end_;
    }
    std::size_t consumed() const { return static_cast<std::size_t>(cursor_ - start_); }

private:
    // Like a short read of the stream: at the end, whatever is left is used up.
    const std::uint8_t* take(std::size_t n) {
        if (static_cast<std::size_t>(end_ - cursor_) < n) {
            cursor_ = end_;
            return nullptr;
        }
        const std::uint8_t* at = cursor_;
        cursor_ += n;
        return at;
    }
    bool take_marker(std::uint8_t marker[2]);
    bool read_marker_after_segment(std::uint8_t previous_type, std::uint8_t marker[2], Outcome& outcome);
    bool read_scan_data(std::uint8_t marker[2]);
    void end_scan(int trailing_rst, bool trailing_run_recorded, int fill);
    void check_restart_run(int markers, bool recorded);

    FailureReport& report_;
    const std::uint8_t* start_;
    const std::uint8_t* cursor_;
    const std::uint8_t* end_;
    JpegSplit& out_;
};

bool Splitter::take_marker(std::uint8_t marker[2]) {
    const std::uint8_t* at = take(2);
    if (!at) return false;
    marker[0] = at[0];
    marker[1] = at[1];
    return true;
}

// The two bytes after a segment must be a marker. After a COM segment (whose
// length writers often get wrong by two) one more pair is tried.
bool Splitter::read_marker_after_segment(std::uint8_t previous_type, std::uint8_t marker[2], Outcome& outcome) {
    outcome = Outcome::end_of_data;
    if (!take_marker(marker)) return false;
    if (marker[0] == 0xFF) return true;
    if (previous_type != MARKER_COM) {
        outcome = Outcome::fatal;
        return fail<Message::segment_size_mismatch>(report_, previous_type);
    }
    if (!take_marker(marker)) return false;
    if (marker[0] != 0xFF) {
        outcome = Outcome::fatal;
        return fail<Message::segment_size_mismatch>(report_, previous_type);
    }
    warn<Message::segment_size_mismatch>(report_, previous_type);
    if (!out_.input_segments.empty()) out_.input_segments.back().end += 2;
    return true;
}

void Splitter::end_scan(int trailing_rst, bool trailing_run_recorded, int fill) {
    // 0xFF fill bytes before the marker are written back as counted.
    if (fill > 0) {
        out_.fill_bytes.resize(static_cast<std::size_t>(out_.scan_count) + 1, 0);
        if (fill > FILL_LIMIT) warn<Message::surplus_data>(report_);
        out_.fill_bytes[out_.scan_count] = static_cast<std::uint16_t>(fill > FILL_LIMIT ? FILL_LIMIT : fill);
    }
    // RST markers after the last data byte belong to rst_error_counts, not
    // to an interval.
    if (trailing_rst > 0 && trailing_run_recorded) out_.restart_ends.pop_back();
    if (trailing_rst > 0 || out_.has_rst_error_counts) {
        out_.has_rst_error_counts = true;
        out_.rst_error_counts.resize(static_cast<std::size_t>(out_.scan_count) + 1, 0);
        if (trailing_rst > RST_COUNT_LIMIT) warn<Message::severe_false_rst>(report_, trailing_rst);
        out_.rst_error_counts[out_.scan_count] =
            static_cast<std::uint8_t>(trailing_rst > RST_COUNT_LIMIT ? RST_COUNT_LIMIT : trailing_rst);
    }
    ++out_.scan_count;
}

// Between two intervals stands exactly one RST marker. Several in a row, or
// one before the scan's first data byte, cannot be written back from the
// restart interval, so the file would not be restored as it was.
void Splitter::check_restart_run(int markers, bool recorded) {
    if (markers > 1 || !recorded) warn<Message::false_rst>(report_, out_.scan_count);
}

// Copies one scan's data, unstuffed and without the RST markers in cyclic
// order, up to the marker that ends it. @return false at the end of the data.
bool Splitter::read_scan_data(std::uint8_t marker[2]) {
    std::vector<std::uint8_t>& huffman = out_.huffman;
    const std::size_t scan_start = huffman.size();
    out_.scan_starts.push_back(static_cast<std::uint32_t>(scan_start));
    if (out_.arithmetic)
        out_.arithmetic_scan_restarts.push_back(static_cast<std::uint32_t>(out_.arithmetic_restarts.size()));
    int expected_rst = 0;
    int rst_since_data = 0;
    bool run_recorded = false;
    int fill = 0;  // 0xFF bytes before the one that starts the marker
    while (cursor_ < end_) {
        const void* found = std::memchr(cursor_, 0xFF, static_cast<std::size_t>(end_ - cursor_));
        const std::uint8_t* ff = found ? static_cast<const std::uint8_t*>(found) : end_;
        // Fill bytes stand only right before the marker that ends the scan;
        // anywhere else they would not be written back.
        if (fill > 0 &&
            (ff > cursor_ || (ff + 1 < end_ && (ff[1] == 0x00 || ff[1] == MARKER_RST0 + expected_rst)))) {
            warn<Message::surplus_data>(report_);
            fill = 0;
        }
        if (ff > cursor_) {
            if (rst_since_data > 0) check_restart_run(rst_since_data, run_recorded);
            huffman.insert(huffman.end(), cursor_, ff);
            rst_since_data = 0;
        }
        cursor_ = ff;
        if (cursor_ == end_ || ++cursor_ == end_) return false;
        const std::uint8_t m = *cursor_++;
        if (m == 0x00) {
            if (rst_since_data > 0) check_restart_run(rst_since_data, run_recorded);
            huffman.push_back(0xFF);
            rst_since_data = 0;
        } else if (m == MARKER_RST0 + expected_rst) {
            expected_rst = (expected_rst + 1) & 7;
            if (out_.arithmetic) {
                out_.arithmetic_restarts.push_back(static_cast<std::uint32_t>(huffman.size()));
                continue;
            }
            if (rst_since_data == 0) {
                run_recorded = huffman.size() > scan_start;
                if (run_recorded) out_.restart_ends.push_back(static_cast<std::uint32_t>(huffman.size() - 1));
            }
            ++rst_since_data;
        } else if (m == 0xFF) {
            if (fill <= FILL_LIMIT) ++fill;  // the first of the two: the second may start the marker
            --cursor_;
        } else {
            end_scan(rst_since_data, run_recorded, fill);
            marker[0] = 0xFF;
            marker[1] = m;
            return true;
        }
    }
    return false;
}

Outcome Splitter::split_segments() {
    std::uint8_t type = 0;
    std::uint8_t marker[2];
    for (;;) {
        if (type == MARKER_SOS) {
            if (!read_scan_data(marker)) return Outcome::end_of_data;
        } else {
            Outcome outcome;
            if (!read_marker_after_segment(type, marker, outcome)) return outcome;
        }
        type = marker[1];
        if (type == MARKER_EOI) return Outcome::end_marker;
        // The marker just taken starts the segment.
        MarkerSegment segment;
        const std::size_t at = consumed() - 2;
        switch (segment_at(start_, static_cast<std::size_t>(end_ - start_), at, segment)) {
        case SegmentAt::segment:
            break;
        case SegmentAt::too_short:
            cursor_ = start_ + at + 4;
            return Outcome::end_of_data;
        default:  // like a short read: whatever is left is used up
            cursor_ = end_;
            return Outcome::end_of_data;
        }
        out_.header.insert(out_.header.end(), start_ + segment.start, start_ + segment.end);
        out_.input_segments.push_back(segment);
        if (is_arithmetic_frame(type)) out_.arithmetic = true;
        cursor_ = start_ + segment.end;
    }
}

}  // namespace

bool split_jpeg(FailureReport& report, const std::uint8_t* data, std::size_t size, JpegSplit& out) {
    out = JpegSplit{};
    out.huffman.reserve(size);
    Splitter splitter(report, data, size, out);
    const Outcome outcome = splitter.split_segments();
    if (outcome == Outcome::fatal) {
        out.consumed = splitter.consumed();
        return false;
    }
    // Arithmetic-coded intervals of nothing but likely decisions may leave no byte.
    const bool no_data = out.huffman.empty() && !(out.arithmetic && out.scan_count > 0);
    if (outcome == Outcome::end_of_data || out.header.empty() || no_data) {
        out.consumed = splitter.consumed();
        return fail<Message::unexpected_end_of_data>(report);
    }
    out.scan_starts.push_back(static_cast<std::uint32_t>(out.huffman.size()));
    if (out.arithmetic)
        out.arithmetic_scan_restarts.push_back(static_cast<std::uint32_t>(out.arithmetic_restarts.size()));
    splitter.take_trailing();
    out.consumed = splitter.consumed();
    return true;
}

}  // namespace tessary
