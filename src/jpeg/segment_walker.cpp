/*
 * Turns the state of a stopped segment walk into a reported error.
 */
#include "jpeg/segment_walker.h"

#include "common/failure_report.h"

namespace tessary {

bool fail_damaged_segment(FailureReport& report, const SegmentWalker& walk) {
    // Fewer than 4 bytes remain, perhaps without a type byte to name.
    if (walk.state() == SegmentAt::incomplete) return fail<Message::incomplete_header_segment>(report);
    return fail<Message::segment_size_mismatch>(report, walk.damaged_type());
}

}  // namespace tessary
