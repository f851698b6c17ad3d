#pragma once
#include <cstdint>

namespace tessary {

// Number of binary digits of m: 0 for 0, 1 for 1, 2 for 2..3, ...
// Without a branch: whether a value is 0 is as unpredictable as the data.
inline int bit_length(std::uint32_t m) { return 32 - __builtin_clz(m | 1) - (m == 0); }

}  // namespace tessary
