// Step "Merging header & image data": the JPEG is assembled in memory and
// written with one call.
#include "jpeg/jpeg_writer.h"

#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "codec/codec_context.h"
#include "format/checksum_block.h"
#include "jpeg/segment_bytes.h"
#include "jpeg/segment_walker.h"

namespace tessary {

namespace {

using Bytes = std::vector<std::uint8_t>;

void append_marker(Bytes& out, std::uint8_t type) {
    out.push_back(0xFF);
    out.push_back(type);
}

// Every 0xFF data byte is followed by a stuffed 0x00.
void append_stuffed(const std::uint8_t* from, const std::uint8_t* to, Bytes& out) {
    while (from < to) {
        const void* found = std::memchr(from, 0xFF, static_cast<std::size_t>(to - from));
        if (!found) {
            out.insert(out.end(), from, to);
            return;
        }
        // The 0xFF is copied together with the run before it, and the search resumes behind it: 12
        // FF FF 34 becomes 12 FF 00 FF 00 34.
        const std::uint8_t* ff = static_cast<const std::uint8_t*>(found);
        out.insert(out.end(), from, ff + 1);
        out.push_back(0x00);
        from = ff + 1;
    }
}

class Assembler {
public:
    Assembler(CodecContext& ctx, const Bytes& header, Bytes& out)
        : ctx_(ctx), image_(ctx.image), header_(header), out_(out) {}
    bool run();

private:
    bool copy_header_part(bool& ended_with_scan);
    bool append_scan(int scan);
    bool append_arithmetic_intervals(int scan, std::size_t from, std::size_t end);
    void append_fill(int scan);

    CodecContext& ctx_;
    const ImageState& image_;
    const Bytes& header_;
    Bytes& out_;
    // End of the last segment walked, where the next header part starts.
    std::size_t header_offset_ = 0;
    // Next restart position to place. It runs on across scans because the positions index the
    // whole of huffman_data.
    std::size_t restart_index_ = 0;
};

// Copies whole segments up to and including the next SOS.
bool Assembler::copy_header_part(bool& ended_with_scan) {
    const Bytes& header = header_;
    const std::size_t from = header_offset_;
    ended_with_scan = false;
    SegmentWalker walk(header, header_offset_);
    for (MarkerSegment segment; !ended_with_scan && walk.next(segment);) {
        ended_with_scan = segment.type == MARKER_SOS;
        header_offset_ = segment.end;
    }
    if (walk.damaged()) return fail_damaged_segment(ctx_, walk);
    out_.insert(out_.end(), header.begin() + from, header.begin() + header_offset_);
    return true;
}

// One scan's data with its RST markers, numbered from 0xD0 in every scan,
// then its trailing RST markers. The positions may come from a damaged file.
bool Assembler::append_scan(int scan) {
    const std::vector<std::uint32_t>& scans = image_.scan_positions;
    const std::vector<std::uint32_t>& restarts = image_.restart_positions;
    const Bytes& data = image_.huffman_data;
    if (static_cast<std::size_t>(scan) + 1 >= scans.size())
        return fail<Message::scan_position_missing>(ctx_, scan);
    std::size_t j = scans[scan];
    const std::size_t end = scans[scan + 1];
    if (end > data.size()) return fail<Message::scan_position_out_of_range>(ctx_, scan);
    if (image_.arithmetic) return append_arithmetic_intervals(scan, j, end);
    int marker_number = 0;
    while (j < end) {
        std::size_t stop = end;
        const bool restart = restart_index_ < restarts.size() && restarts[restart_index_] >= j &&
                             restarts[restart_index_] < end;
        if (restart) stop = restarts[restart_index_] + std::size_t{1};
        append_stuffed(data.data() + j, data.data() + stop, out_);
        j = stop;
        if (restart) {
            append_marker(out_, static_cast<std::uint8_t>(MARKER_RST0 + (marker_number++ & 7)));
            ++restart_index_;
        }
    }
    const std::size_t scan_index = static_cast<std::size_t>(scan);
    const int trailing = (image_.has_rst_error_counts && scan_index < image_.rst_error_counts.size())
                             ? image_.rst_error_counts[scan_index]
                             : 0;
    for (int i = 0; i < trailing; ++i)
        append_marker(out_, static_cast<std::uint8_t>(MARKER_RST0 + (marker_number++ & 7)));
    append_fill(scan);
    return true;
}

// The 0xFF fill bytes the JPEG had before the marker after the scan.
void Assembler::append_fill(int scan) {
    const std::size_t scan_index = static_cast<std::size_t>(scan);
    if (scan_index < image_.fill_bytes.size()) out_.insert(out_.end(), image_.fill_bytes[scan_index], 0xFF);
}

// An arithmetic-coded scan's intervals, each ended by its RST marker; one
// may hold no byte, so markers may follow one another.
bool Assembler::append_arithmetic_intervals(int scan, std::size_t from, std::size_t end) {
    const std::vector<std::uint32_t>& marks = image_.arithmetic_restarts;
    const std::vector<std::uint32_t>& firsts = image_.arithmetic_scan_restarts;
    const std::size_t scan_index = static_cast<std::size_t>(scan);
    if (scan_index + 1 >= firsts.size() || firsts[scan_index] > firsts[scan_index + 1] ||
        firsts[scan_index + 1] > marks.size())
        return fail<Message::restart_position_missing>(ctx_, scan);
    const Bytes& data = image_.huffman_data;
    int marker_number = 0;
    for (std::size_t m = firsts[scan_index]; m < firsts[scan_index + 1]; ++m) {
        const std::size_t stop = marks[m];
        if (stop < from || stop > end) return fail<Message::restart_position_out_of_range>(ctx_, scan);
        append_stuffed(data.data() + from, data.data() + stop, out_);
        append_marker(out_, static_cast<std::uint8_t>(MARKER_RST0 + (marker_number++ & 7)));
        from = stop;
    }
    append_stuffed(data.data() + from, data.data() + end, out_);
    append_fill(scan);
    return true;
}

bool Assembler::run() {
    out_.reserve(4 + header_.size() + image_.huffman_data.size() +
                 image_.huffman_data.size() / 64 + 2 * image_.restart_positions.size() +
                 image_.trailing_data.size());
    append_marker(out_, MARKER_SOI);
    int scan = 0;
    for (;; ++scan) {
        bool ended_with_scan = false;
        if (!copy_header_part(ended_with_scan)) return false;
        if (!ended_with_scan) break;
        if (!append_scan(scan)) return false;
    }
    // Fill bytes stored for a scan the header does not have.
    if (image_.fill_bytes.size() > static_cast<std::size_t>(scan))
        return fail<Message::corrupt_tsy_data>(ctx_);
    append_marker(out_, MARKER_EOI);
    out_.insert(out_.end(), image_.trailing_data.begin(), image_.trailing_data.end());
    return true;
}

// A file with a checksum block restores the JPEG it describes. Under -d the
// block describes the whole restoration, which is assembled for the check.
bool check_restoration(CodecContext& ctx, const Bytes& out) {
    const Bytes& full_header = ctx.checksum.full_header;
    if (full_header.empty()) return check_restored_jpeg(ctx.checksum, ctx.report, out.data(), out.size());
    Bytes whole;
    if (!Assembler(ctx, full_header, whole).run()) return false;
    return check_restored_jpeg(ctx.checksum, ctx.report, whole.data(), whole.size());
}

}  // namespace

bool merge_jpeg(CodecContext& ctx) {
    if (!ctx.output_writer) return fail<Message::write_error>(ctx);
    Writer& output_writer = *ctx.output_writer;
    Bytes out;
    if (!Assembler(ctx, ctx.image.header_data, out).run()) return false;
    if (ctx.checksum.present && !check_restoration(ctx, out)) return false;
    const std::size_t size = out.size();
    const std::size_t written = output_writer.write_owned(std::move(out));  // not copied
    if (written != size || output_writer.error()) return fail<Message::write_error>(ctx);
    ctx.image.jpeg_size = output_writer.bytes_written();
    return true;
}

}  // namespace tessary
