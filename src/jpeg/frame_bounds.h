// What a frame may cost, decided from its header before anything is allocated
// for it: the caller's limits, and what the coded data of the file can hold.
#pragma once
#include <cstdint>

#include "tessary/tessary.h"

namespace tessary {

struct FailureReport;
struct ImageState;

// What a frame is weighed against beside its own coded data.
struct FrameBudget {
    Limits limits = Limits::unlimited();
    bool has_input = false;        // the file being read is known...
    std::uint64_t input_size = 0;  // ...and this long
};

// Refuses the frame (limit_exceeded) when it is above budget.limits, or when
// it cannot be what the file's coded data describes: the JPEG's scan data
// when the image holds any, else the TSY file being read, if there is one.
bool check_frame_bounds(ImageState& image, FailureReport& report, const FrameBudget& budget);

}  // namespace tessary
