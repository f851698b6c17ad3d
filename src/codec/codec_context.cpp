#include "codec/codec_context.h"

#include <cstdarg>

namespace tessary {

bool fail(CodecContext& ctx, ErrorCode code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfail(ctx.report, code, format, args);
    va_end(args);
    return false;
}

void warn(CodecContext& ctx, ErrorCode code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vwarn(ctx.report, code, format, args);
    va_end(args);
}

bool fail_with_text(CodecContext& ctx, ErrorCode code, const char* text) {
    return fail_with_text(ctx.report, code, text);
}

}  // namespace tessary
