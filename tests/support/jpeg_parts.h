// The frame setup on a test's context, weighed as the pipeline weighs it: by
// the context's limits and the size of the file on its reader.
#pragma once
#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"
#include "jpeg/marker_segments.h"

namespace test_support {

inline tessary::FrameBudget frame_budget(const tessary::CodecContext& ctx) {
    const bool has_input = ctx.input_reader != nullptr;
    return {ctx.limits, has_input, has_input ? ctx.input_reader->total_size() : 0};
}

inline bool setup_frame(tessary::CodecContext& ctx) {
    return tessary::setup_frame(ctx.image, ctx.report, frame_budget(ctx), ctx.settings);
}

}  // namespace test_support
