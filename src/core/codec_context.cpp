/*
 * Keeps the outcome of a file in its context's report. Both fail and warn format into the one
 * message buffer, so the latest text and code replace earlier ones, while the level never drops
 * until clear is called.
 */
#include "core/codec_context.h"

#include <cstdarg>
#include <cstdio>

namespace tessary {

void FailureReport::clear() {
    std::snprintf(message, ERROR_MESSAGE_SIZE, "%s", NO_MESSAGE);
    level = 0;
    code = ErrorCode::ok;
}

namespace {

void format_message(FailureReport& report, const char* format, va_list args) {
    std::vsnprintf(report.message, ERROR_MESSAGE_SIZE, format, args);
}

}  // namespace

bool fail(CodecContext& ctx, ErrorCode code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_message(ctx.report, format, args);
    va_end(args);
    ctx.report.level = 2;
    ctx.report.code = code;
    return false;
}

void warn(CodecContext& ctx, ErrorCode code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_message(ctx.report, format, args);
    va_end(args);
    if (ctx.report.level < 1) ctx.report.level = 1;
    ctx.report.code = code;
}

// The text is passed as an argument, so a percent sign in it is printed and not read as a
// conversion.
bool fail_with_text(CodecContext& ctx, ErrorCode code, const char* text) { return fail(ctx, code, "%s", text); }

}  // namespace tessary
