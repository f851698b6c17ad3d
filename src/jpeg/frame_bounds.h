// What a frame may cost, decided from its header before anything is allocated
// for it: the caller's limits, and what the coded data of the file can hold.
#pragma once

namespace tessary {

struct CodecContext;

// Refuses the frame (limit_exceeded) when it is above ctx.limits, or when it
// cannot be what the file's coded data describes: the JPEG's scan data when
// the image holds any, else the TSY file on ctx.input_reader, if there is one.
bool check_frame_bounds(CodecContext& ctx);

}  // namespace tessary
