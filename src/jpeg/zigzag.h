// The JPEG zigzag order (ITU-T T.81, Figure A.6).
#pragma once
#include <cstdint>

namespace tessary {

// Zigzag position -> natural (row-major) position 8*y + x.
constexpr std::uint8_t ZIGZAG_TO_NATURAL[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct NaturalToZigzag {
    std::uint8_t table[64];
    constexpr NaturalToZigzag() : table() {
        for (int z = 0; z < 64; ++z) table[ZIGZAG_TO_NATURAL[z]] = static_cast<std::uint8_t>(z);
    }
};
constexpr NaturalToZigzag NATURAL_TO_ZIGZAG_TABLE{};
// Natural position 8*y + x -> zigzag position.
inline constexpr const std::uint8_t (&NATURAL_TO_ZIGZAG)[64] = NATURAL_TO_ZIGZAG_TABLE.table;

constexpr bool zigzag_is_permutation() {
    bool seen[64] = {};
    for (int z = 0; z < 64; ++z) {
        if (ZIGZAG_TO_NATURAL[z] >= 64 || seen[ZIGZAG_TO_NATURAL[z]]) return false;
        seen[ZIGZAG_TO_NATURAL[z]] = true;
    }
    return true;
}
static_assert(zigzag_is_permutation(), "zigzag order must be a permutation of 0..63");

}  // namespace tessary
