#include "common/failure_report.h"

#include <cstdarg>
#include <cstdio>

namespace tessary {

void FailureReport::clear() {
    std::snprintf(message, ERROR_MESSAGE_SIZE, "%s", NO_MESSAGE);
    level = 0;
    code = ErrorCode::ok;
}

bool vfail(FailureReport& report, ErrorCode code, const char* format, va_list args) {
    std::vsnprintf(report.message, ERROR_MESSAGE_SIZE, format, args);
    report.level = 2;
    report.code = code;
    return false;
}

void vwarn(FailureReport& report, ErrorCode code, const char* format, va_list args) {
    std::vsnprintf(report.message, ERROR_MESSAGE_SIZE, format, args);
    if (report.level < 1) report.level = 1;
    report.code = code;
}

bool fail(FailureReport& report, ErrorCode code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfail(report, code, format, args);
    va_end(args);
    return false;
}

void warn(FailureReport& report, ErrorCode code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vwarn(report, code, format, args);
    va_end(args);
}

bool fail_with_text(FailureReport& report, ErrorCode code, const char* text) {
    return fail(report, code, "%s", text);
}

}  // namespace tessary
