// The settings a compression codes with and a decompression reads back: the
// JPEG side chooses them when they are automatic, the TSY side stores them.
#pragma once
#include <cstdint>

#include "jpeg/image_state.h"  // MAX_COMPONENTS

namespace tessary {

// Compression settings, one byte per component slot; the reset leaves them alone.
struct CodecSettings {
    std::uint8_t segment_count[MAX_COMPONENTS] = {10, 10, 10, 10};
    std::uint8_t noise_threshold[MAX_COMPONENTS] = {6, 6, 6, 6};
    bool auto_settings = true;
};

}  // namespace tessary
