// The compression settings of one file: chosen by the user or from the frame,
// written to and read from the TSY file.
#pragma once
#include <cstdint>

namespace tessary {

constexpr int SETTINGS_SLOTS = 4;  // one per component slot

// One byte per component slot; the reset leaves them alone.
struct CodecSettings {
    std::uint8_t segment_count[SETTINGS_SLOTS] = {10, 10, 10, 10};
    std::uint8_t noise_threshold[SETTINGS_SLOTS] = {6, 6, 6, 6};
    bool auto_settings = true;
};

}  // namespace tessary
