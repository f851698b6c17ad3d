// Values more than one layer needs: the TSY file's identifying bytes and
// version byte, and the ranges of the compression settings (the program's
// name is the public header's). Marker codes are jpeg/segment_bytes.h's.
#pragma once
#include <cstdint>

#include "tessary/tessary.h"

namespace tessary {

constexpr std::uint8_t TSY_MAGIC[2] = {'T', 'Y'};

// The version byte of a TSY file is the version that wrote it: 25 for 2.5.
// Only files of this very version are read, so a new byte makes every
// existing file unreadable.
constexpr std::uint8_t TSY_VERSION_CODE = TESSARY_VERSION_MAJOR * 10 + TESSARY_VERSION_MINOR;
static_assert(TSY_VERSION_CODE == 25, "the version byte of the files this program writes");

// Fixed compression settings, per component.
constexpr int MIN_SEGMENT_COUNT = 1;
constexpr int MAX_SEGMENT_COUNT = 49;
constexpr int MIN_NOISE_THRESHOLD = 0;
constexpr int MAX_NOISE_THRESHOLD = 10;

constexpr bool segment_count_in_range(int count) {
    return count >= MIN_SEGMENT_COUNT && count <= MAX_SEGMENT_COUNT;
}
constexpr bool noise_threshold_in_range(int threshold) {
    return threshold >= MIN_NOISE_THRESHOLD && threshold <= MAX_NOISE_THRESHOLD;
}

}  // namespace tessary
