// Step "Merging header & image data": the JPEG is assembled in memory and
// written with one call.
#include "jpeg/jpeg_writer.h"

#include <cstring>
#include <exception>
#include <new>

#include "jpeg/failure_report.h"
#include "jpeg/image_state.h"
#include "jpeg/segment_bytes.h"
#include "streams/stream_slots.h"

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
        const std::uint8_t* ff = static_cast<const std::uint8_t*>(found);
        out.insert(out.end(), from, ff + 1);
        out.push_back(0x00);
        from = ff + 1;
    }
}

class Assembler {
public:
    explicit Assembler(Bytes& out) : out_(out) {}
    bool run();

private:
    bool copy_header_part(bool& ended_with_scan);
    bool append_scan(int scan);

    Bytes& out_;
    std::size_t header_offset_ = 0;
    std::size_t restart_index_ = 0;
};

// Copies whole segments up to and including the next SOS.
bool Assembler::copy_header_part(bool& ended_with_scan) {
    const Bytes& header = image.header_data;
    const std::size_t from = header_offset_;
    ended_with_scan = false;
    while (header_offset_ < header.size() && !ended_with_scan) {
        int length = 0;
        if (!segment_length_at(header, header_offset_, length)) return false;
        ended_with_scan = header[header_offset_ + 1] == MARKER_SOS;
        header_offset_ += static_cast<std::size_t>(length);
    }
    out_.insert(out_.end(), header.begin() + from, header.begin() + header_offset_);
    return true;
}

// One scan's data with its RST markers, numbered from 0xD0 in every scan,
// then its trailing RST markers. The positions may come from a damaged file.
bool Assembler::append_scan(int scan) {
    const std::vector<std::uint32_t>& scans = image.scan_positions;
    const std::vector<std::uint32_t>& restarts = image.restart_positions;
    const Bytes& data = image.huffman_data;
    if (static_cast<std::size_t>(scan) + 1 >= scans.size()) return fail("scan position missing for scan %i", scan);
    std::size_t j = scans[scan];
    const std::size_t end = scans[scan + 1];
    if (end > data.size()) return fail("scan position out of range in scan %i", scan);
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
    const int trailing = (image.has_rst_error_counts && scan_index < image.rst_error_counts.size())
                             ? image.rst_error_counts[scan_index]
                             : 0;
    for (int i = 0; i < trailing; ++i)
        append_marker(out_, static_cast<std::uint8_t>(MARKER_RST0 + (marker_number++ & 7)));
    return true;
}

bool Assembler::run() {
    out_.reserve(4 + image.header_data.size() + image.huffman_data.size() + image.huffman_data.size() / 64 +
                 2 * image.restart_positions.size() + image.trailing_data.size());
    append_marker(out_, MARKER_SOI);
    for (int scan = 0;; ++scan) {
        bool ended_with_scan = false;
        if (!copy_header_part(ended_with_scan)) return false;
        if (!ended_with_scan) break;
        if (!append_scan(scan)) return false;
    }
    append_marker(out_, MARKER_EOI);
    out_.insert(out_.end(), image.trailing_data.begin(), image.trailing_data.end());
    return true;
}

}  // namespace

bool merge_jpeg() {
    if (!output_writer) return fail("write error, possibly drive is full");
    try {
        Bytes out;
        if (!Assembler(out).run()) return false;
        const std::size_t written = output_writer->write_bytes(out.data(), out.size());
        if (written != out.size() || output_writer->error()) return fail("write error, possibly drive is full");
        image.jpeg_size = static_cast<int>(output_writer->bytes_written());
    } catch (const std::bad_alloc&) {
        return fail("%s", OUT_OF_MEMORY);
    } catch (const std::exception& e) {
        return fail_with_text(e.what());
    }
    return true;
}

}  // namespace tessary
