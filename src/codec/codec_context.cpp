/*
 * Raises a failure with ready-made text on the context's own report.
 */
#include "codec/codec_context.h"

namespace tessary {

bool fail_with_text(CodecContext& ctx, ErrorCode code, const char* text) {
    return fail_with_text(ctx.report, code, text);
}

}  // namespace tessary
