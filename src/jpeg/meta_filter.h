// What option -d keeps of a JPEG: the frame, table, scan and restart
// segments. Everything else (APPn, COM and the rest) is meta-information.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessary {

// @return true for SOF0/1/2, DHT, SOS, DQT and DRI.
bool is_essential_segment(std::uint8_t type);

// @return the JPEG file `jpeg` without its non-essential segments: the bytes
// that compressing it with -d and decompressing the result must give back.
// The segments are the ones split_jpeg() finds. Scan data, RST markers, EOI
// and the bytes after it are copied unchanged, and so is everything from
// where the split stopped on a file it refuses. `jpeg` may be null when
// `size` is 0. May throw std::bad_alloc.
std::vector<std::uint8_t> jpeg_without_meta(const std::uint8_t* jpeg, std::size_t size);
inline std::vector<std::uint8_t> jpeg_without_meta(const std::vector<std::uint8_t>& jpeg) {
    return jpeg_without_meta(jpeg.data(), jpeg.size());
}

}  // namespace tessary
