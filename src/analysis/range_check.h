// Bounds of the quantized coefficients that an 8-bit image can produce.
#pragma once
#include <cstdint>

namespace tessary {

struct CodecContext;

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

// Step "Checking values range": fails with "value out of range error: ..."
// on the first coefficient (by component, then zigzag position, then block)
// whose magnitude exceeds its bound. Changes nothing.
bool check_value_range(CodecContext& ctx);

}  // namespace tessary
