/*
 * Formats each report into one shared buffer, so the latest text replaces the earlier one whatever
 * its level.
 */
#include "jpeg/failure_report.h"

#include <cstdarg>
#include <cstdio>

namespace tessary {

char error_message[ERROR_MESSAGE_SIZE] = "no errormessage specified";
int error_level = 0;
int error_threshold = 1;

static void format_message(const char* format, va_list args) {
    std::vsnprintf(error_message, ERROR_MESSAGE_SIZE, format, args);
}

bool fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_message(format, args);
    va_end(args);
    error_level = 2;
    return false;
}

void warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_message(format, args);
    va_end(args);
    // A warning after a failure leaves the level at 2.
    if (error_level < 1) error_level = 1;
}

// Goes through "%s" so that a percent sign in the text is not read as a conversion.
bool fail_with_text(const char* text) { return fail("%s", text); }

}  // namespace tessary
