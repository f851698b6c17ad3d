// What a frame may cost, decided from its header before anything is allocated
// for it: the caller's limits, and what the coded data of the file can hold.
#pragma once
#include <cstdint>

#include "jpeg/image_state.h"

namespace tessary {

struct CodecContext;

// What the scan headers of header_data ask of the frame.
struct ScanDemand {
    std::uint64_t scans = 0;
    std::uint64_t visits = 0;    // blocks visited, summed over the scans
    std::uint64_t min_bits = 0;  // the fewest bits of scan data any coding of them takes
};

// Needs the frame and its block grids. Scan headers that name unknown
// components add nothing; the scan walk refuses them later.
ScanDemand scan_demand(const ImageState& image);

// Refuses the frame (limit_exceeded) when it is above ctx.limits, or when it
// cannot be what the file's coded data describes: the JPEG's scan data when
// the image holds any, else the TSY file on ctx.input_reader, if there is one.
bool check_frame_bounds(CodecContext& ctx);

}  // namespace tessary
