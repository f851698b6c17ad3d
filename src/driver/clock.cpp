/*
 * Reads steady_clock as whole milliseconds and narrows the difference of two readings to an int.
 */
#include "driver/clock.h"

#include <chrono>

namespace tessary::cli {

std::int64_t clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int elapsed_ms(std::int64_t start, std::int64_t end) { return static_cast<int>(end - start); }

}  // namespace tessary::cli
