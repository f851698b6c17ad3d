#include "jpeg/segment_walker.h"

#include "codec/codec_context.h"

namespace tessary {

bool fail_damaged_segment(CodecContext& ctx, const SegmentWalker& walk) {
    if (walk.state() == SegmentAt::incomplete) return fail<Message::incomplete_header_segment>(ctx);
    return fail<Message::segment_size_mismatch>(ctx, walk.damaged_type());
}

}  // namespace tessary
