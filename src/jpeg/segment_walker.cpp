#include "jpeg/segment_walker.h"

#include "codec/codec_context.h"

namespace tessary {

bool fail_damaged_segment(CodecContext& ctx, const SegmentWalker& walk) {
    if (walk.state() == SegmentAt::incomplete)
        return fail(ctx, ErrorCode::damaged_jpeg, "incomplete marker segment at the end of the header");
    return fail(ctx, ErrorCode::damaged_jpeg, "size mismatch in marker segment FF %2X", walk.damaged_type());
}

}  // namespace tessary
