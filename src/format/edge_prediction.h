// Rounding of the boundary prediction of an edge coefficient.
#pragma once
#include <algorithm>
#include <cstdint>

namespace tessary {

// REQUIRES: w0 >= 0 (the quantizer of the coded position times 8192),
// max_value >= 0. `boundary` is the weighted sum T of the line's other
// entries, taken modulo 2^32.
// @return neighbour_value + d clamped to -max_value .. max_value, where d is
// -T / w0 rounded half away from zero in wrapping 32-bit signed arithmetic;
// d is 0 when w0 is 0 (a zero quantizer admits only the value 0 anyway).
inline int edge_prediction(std::uint32_t boundary, int neighbour_value, std::int32_t w0, int max_value) {
    int d = 0;
    if (w0 != 0) {
        const std::uint32_t u = 0u - boundary;
        const std::uint32_t h = static_cast<std::uint32_t>(w0 / 2);
        const bool positive = static_cast<std::int32_t>(u) > 0;
        d = static_cast<std::int32_t>(positive ? u + h : u - h) / w0;
    }
    return std::clamp(neighbour_value + d, -max_value, max_value);
}

}  // namespace tessary
