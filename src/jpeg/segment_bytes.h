// Byte-level helpers for marker segments: marker codes and big-endian reads.
// Walking segments is jpeg/segment_walker.h's.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tessary {

constexpr std::uint8_t MARKER_SOF0 = 0xC0;  // baseline
constexpr std::uint8_t MARKER_SOF1 = 0xC1;  // extended sequential
constexpr std::uint8_t MARKER_SOF2 = 0xC2;  // progressive
constexpr std::uint8_t MARKER_DHT = 0xC4;
constexpr std::uint8_t MARKER_SOF9 = 0xC9;   // arithmetic-coded sequential
constexpr std::uint8_t MARKER_SOF10 = 0xCA;  // arithmetic-coded progressive
constexpr std::uint8_t MARKER_DAC = 0xCC;
constexpr std::uint8_t MARKER_RST0 = 0xD0;
constexpr std::uint8_t MARKER_RST7 = 0xD7;
constexpr std::uint8_t MARKER_SOI = 0xD8;
constexpr std::uint8_t MARKER_EOI = 0xD9;
constexpr std::uint8_t MARKER_SOS = 0xDA;
constexpr std::uint8_t MARKER_DQT = 0xDB;
constexpr std::uint8_t MARKER_DRI = 0xDD;
constexpr std::uint8_t MARKER_APP0 = 0xE0;
constexpr std::uint8_t MARKER_APP15 = 0xEF;
constexpr std::uint8_t MARKER_COM = 0xFE;

// Frames of every arithmetic-coded process, the refused ones included.
constexpr bool is_arithmetic_frame(std::uint8_t type) {
    return type == 0xC9 || type == 0xCA || type == 0xCB || type == 0xCD || type == 0xCE || type == 0xCF;
}

constexpr bool is_rst_marker(std::uint8_t type) { return type >= MARKER_RST0 && type <= MARKER_RST7; }

inline int read_be16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

}  // namespace tessary
