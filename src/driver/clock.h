// The millisecond clock of every timing the driver shows.
#pragma once
#include <cstdint>

namespace tessary::cli {

// @return milliseconds of a monotonic clock (steady_clock); only differences matter.
std::int64_t clock_ms();

// @return end - start as an int, the form in which intervals are shown.
int elapsed_ms(std::int64_t start, std::int64_t end);

}  // namespace tessary::cli
