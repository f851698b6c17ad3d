// Bounds of the quantized coefficients that an 8-bit image can produce.
#pragma once
#include <cstdint>

namespace tessary {

struct FailureReport;
struct ImageState;

// Largest magnitude of an unquantized DCT coefficient per zigzag position.
constexpr std::uint16_t FREQUENCY_MAX[64] = {
    1024, 931, 932, 985, 858, 985, 968, 884,
    884,  967, 1020, 841, 871, 840, 1020, 968,
    932,  875, 876, 932, 969, 1020, 838, 985,
    844,  985, 838, 1020, 1020, 854, 878, 967,
    967,  878, 854, 1020, 854, 871, 886, 1020,
    886,  871, 854, 854, 870, 969, 969, 870,
    854,  838, 1010, 838, 1020, 837, 1020, 969,
    969,  1020, 838, 1020, 838, 1020, 1020, 838};
static_assert(FREQUENCY_MAX[0] == 1024 && FREQUENCY_MAX[1] == 931 && FREQUENCY_MAX[50] == 1010 &&
                  FREQUENCY_MAX[53] == 837 && FREQUENCY_MAX[63] == 838,
              "coefficient bounds table");

// Bound of a quantized coefficient at zigzag position z: ceil(FREQUENCY_MAX[z] / q), 0 when q is 0.
inline int max_value_for(int z, int q) { return q ? (FREQUENCY_MAX[z] + q - 1) / q : 0; }

// The largest DC bound a JPEG may need (ImageState::wide_dc): a DC value or
// residual within it plus a prediction (within 1024) stays within 16 bits.
constexpr int WIDE_DC_MAX = 32767 - 1024;

// Bound of the DC values (and residuals) of a component with DC quantizer q
// in a JPEG whose wide_dc is `wide_dc` (0 when it has none).
inline int dc_bound_for(int q, int wide_dc) {
    const int bound = max_value_for(0, q);
    return wide_dc > bound ? wide_dc : bound;
}

// Step "Checking values range": fails with "value out of range error: ..."
// on the first coefficient (by component, then zigzag position, then block)
// whose magnitude exceeds its bound. DC values beyond theirs (an encoder's
// drift, which decoders take as it is) set image.wide_dc to the largest
// of them instead, unless it exceeds WIDE_DC_MAX; nothing else changes.
bool check_value_range(ImageState& image, FailureReport& report);

}  // namespace tessary
