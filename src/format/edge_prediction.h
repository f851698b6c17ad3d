// Rounding of the boundary prediction of an edge coefficient.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tessary {

// -boundary, rounded half away from zero for the division by w0: the
// numerator of d below, in wrapping 32-bit signed arithmetic.
inline std::int32_t rounded_boundary(std::uint32_t boundary, std::int32_t w0) {
    const std::uint32_t u = 0u - boundary;
    const std::uint32_t h = static_cast<std::uint32_t>(w0 / 2);
    return static_cast<std::int32_t>(static_cast<std::int32_t>(u) > 0 ? u + h : u - h);
}

// d below: what the line's other entries add to the neighbour's value.
inline int boundary_correction(std::uint32_t boundary, std::int32_t w0) {
    return w0 == 0 ? 0 : rounded_boundary(boundary, w0) / w0;
}

// boundary_correction of n boundaries at once, in a loop the compiler can
// vectorize: the quotient comes from doubles, which is exact for int32
// operands (a quotient that is not an integer lies at least 1 / w0 from
// the next one, far more than the rounding error).
inline void boundary_corrections(const std::uint32_t* boundaries, std::size_t n, std::int32_t w0,
                                 std::int32_t* out) {
    if (w0 == 0) {
        std::fill(out, out + n, 0);
        return;
    }
    const double divisor = w0;
    for (std::size_t i = 0; i < n; ++i)
        out[i] =
            static_cast<std::int32_t>(static_cast<double>(rounded_boundary(boundaries[i], w0)) / divisor);
}

// REQUIRES: w0 >= 0 (the quantizer of the coded position times 8192),
// max_value >= 0. `boundary` is the weighted sum T of the line's other
// entries, taken modulo 2^32.
// @return neighbour_value + d clamped to -max_value .. max_value, where d is
// -T / w0 rounded half away from zero in wrapping 32-bit signed arithmetic;
// d is 0 when w0 is 0 (a zero quantizer admits only the value 0 anyway).
inline int edge_prediction(std::uint32_t boundary, int neighbour_value, std::int32_t w0, int max_value) {
    return std::clamp(neighbour_value + boundary_correction(boundary, w0), -max_value, max_value);
}

}  // namespace tessary
