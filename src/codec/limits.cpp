#include "tessary/tessary.h"

namespace tessary {

// The format's own bounds for the frame: every valid JPEG up to 65535x65535
// passes, and a hostile JPEG header is refused by the data-size check of
// frame setup rather than by these. The scan count is the bound that matters
// for a TSY file, whose restored JPEG may legitimately be many times its size
// for every scan: encoders write 1 to a few dozen scans, and even one scan
// per coefficient of three components stays below it.
Limits Limits::defaults() {
    Limits limits;
    limits.max_pixels = std::uint64_t{65535} * 65535;
    // Four components at full resolution of the largest frame: 4 x 8192 x 8192
    // blocks of 128 bytes.
    limits.max_coefficient_bytes = std::uint64_t{4} * 8192 * 8192 * 128;
    limits.max_scans = 256;
    // Far above any photograph, and still an amount a machine can hold.
    limits.max_input_bytes = std::uint64_t{2} << 30;
    return limits;
}

}  // namespace tessary
