// Byte-level helpers for marker segments held in a buffer: big-endian reads
// and a bounds-checked step over one segment of header_data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessary {

constexpr std::uint8_t MARKER_SOI = 0xD8;
constexpr std::uint8_t MARKER_EOI = 0xD9;
constexpr std::uint8_t MARKER_SOS = 0xDA;
constexpr std::uint8_t MARKER_DHT = 0xC4;
constexpr std::uint8_t MARKER_DQT = 0xDB;
constexpr std::uint8_t MARKER_DRI = 0xDD;
constexpr std::uint8_t MARKER_COM = 0xFE;
constexpr std::uint8_t MARKER_RST0 = 0xD0;

inline int read_be16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

// Length of the whole segment at `offset` of `header` (stored length + 2).
// @return false after a fatal error when the segment is cut off by the end
// of the buffer or too short to hold its own length field.
bool segment_length_at(const std::vector<std::uint8_t>& header, std::size_t offset, int& length);

}  // namespace tessary
