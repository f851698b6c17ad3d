// What the scan headers ask of a frame, for the unit tests that check the
// sums directly. Outside the tests only jpeg/frame_bounds.cpp uses it.
#pragma once
#include <cstdint>

#include "jpeg/image_state.h"

namespace tessary {

// What the scan headers of header_data ask of the frame.
struct ScanDemand {
    std::uint64_t scans = 0;
    std::uint64_t visits = 0;    // blocks visited, summed over the scans
    std::uint64_t min_bits = 0;  // the fewest bits of scan data any coding of them takes
};

// Needs the frame and its block grids. Scan headers that name unknown
// components add nothing; the scan walk refuses them later.
ScanDemand scan_demand(const ImageState& image);

}  // namespace tessary
