// What went wrong with the file being processed. A step that cannot go on
// calls `return fail(ctx, code, ...)`; a tolerable problem is reported with
// warn(ctx, code, ...) and the step goes on. The level only ever rises.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <new>

#include "tessary/tessary.h"

namespace tessary {

constexpr std::size_t ERROR_MESSAGE_SIZE = 128;  // 127 characters and the terminator
constexpr const char* NO_MESSAGE = "no errormessage specified";

// The message of a fatal allocation failure.
constexpr const char* OUT_OF_MEMORY = "out of memory error";

struct FailureReport {
    char message[ERROR_MESSAGE_SIZE] = "no errormessage specified";
    int level = 0;      // 0 nothing, 1 warning, 2 fatal
    int threshold = 1;  // 1, or 2 when warnings are tolerated
    ErrorCode code = ErrorCode::ok;  // the kind of the current message

    // @return true when the file has failed (its level reached the threshold).
    bool failed() const { return level >= threshold; }
    // Back to "nothing happened"; the threshold stays.
    void clear();
};

// Formats the message (cut to 127 characters), sets the level to 2.
// @return false, so a step can end with `return fail(...)`.
bool fail(FailureReport& report, ErrorCode code, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool vfail(FailureReport& report, ErrorCode code, const char* format, va_list args);

// Formats the message and raises the level to at least 1.
void warn(FailureReport& report, ErrorCode code, const char* format, ...) __attribute__((format(printf, 3, 4)));
void vwarn(FailureReport& report, ErrorCode code, const char* format, va_list args);

// Copies a plain text (for instance an exception's what()) as a fatal error.
bool fail_with_text(FailureReport& report, ErrorCode code, const char* text);

// Runs `trial`, a coding made only to be compared, with `report` left as it
// was: its failures, and running out of memory, only make it false.
template <typename Trial>
bool run_trial(FailureReport& report, Trial trial) {
    const FailureReport kept = report;
    bool result = false;
    try {
        result = trial();
    } catch (const std::bad_alloc&) {
        result = false;
    }
    report = kept;
    return result;
}

}  // namespace tessary
