// Byte-level helpers for marker segments: marker codes and big-endian reads.
// Walking segments is jpeg/segment_walker.h's.
#pragma once
#include <cstddef>
#include <cstdint>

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

}  // namespace tessary
