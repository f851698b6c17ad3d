/*
 * Formats each message over the previous one, so text, code and id are the latest call's while the
 * level stays at the highest raised since clear().
 */
#include "common/failure_report.h"

#include <cstdarg>
#include <cstdio>

namespace tessary {

void FailureReport::clear() {
    std::snprintf(message, ERROR_MESSAGE_SIZE, "%s", message_text(Message::none));
    level = Level::none;
    code = ErrorCode::ok;
    id = Message::none;
}

bool raise_message(FailureReport& report, Message id, ErrorCode code, Level level, ...) {
    va_list args;
    va_start(args, level);
    std::vsnprintf(report.message, ERROR_MESSAGE_SIZE, message_text(id), args);
    va_end(args);
    if (report.level < level) report.level = level;
    report.code = code;
    report.id = id;
    return false;
}

bool fail_like(FailureReport& report, const FailureReport& cause) {
    // The finished text goes in as the argument of "%s", so a percent sign in it is not read as a
    // conversion.
    raise_message(report, Message::exception_text, cause.code, Level::fatal, cause.message);
    report.id = cause.id;
    return false;
}

}  // namespace tessary
