// What went wrong with the file being processed. A step that cannot go on
// calls `return fail<Message::...>(ctx, ...)`; a tolerable problem is reported
// with warn<Message::...>(ctx, ...) and the step goes on. The level only ever rises.
#pragma once
#include <cstddef>
#include <new>

#include "common/messages.h"
#include "tessary/tessary.h"

namespace tessary {

constexpr std::size_t ERROR_MESSAGE_SIZE = MESSAGE_LIMIT + 1;  // and the terminator

struct FailureReport {
    FailureReport() { clear(); }

    char message[ERROR_MESSAGE_SIZE];
    Level level = Level::none;
    Level threshold = Level::warning;  // or fatal when warnings are tolerated
    ErrorCode code = ErrorCode::ok;    // the kind of the current message
    Message id = Message::none;        // the current message

    // @return true when the file has failed (its level reached the threshold).
    bool failed() const { return level >= threshold; }
    // Back to "nothing happened"; the threshold stays.
    void clear();
};

// Formats message `id` with the arguments into the report (cut to
// MESSAGE_LIMIT characters) and raises its level to at least `level`, with
// `code` as its kind. The typed forms below are the ones to call.
bool raise_message(FailureReport& report, Message id, ErrorCode code, Level level, ...);

// Sets message `id`, fatal. @return false, so a step can end with `return fail<...>(...)`.
template <Message id, typename... Args>
bool fail(FailureReport& report, Args... args) {
    static_assert(arguments_fit<Args...>(message_text(id)), "the arguments do not fit the message");
    return raise_message(report, id, message_row(id).code, Level::fatal, args...);
}

// As fail(), for a text whose problem is of another kind here than its row's.
template <Message id, typename... Args>
bool fail_as(FailureReport& report, ErrorCode code, Args... args) {
    static_assert(arguments_fit<Args...>(message_text(id)), "the arguments do not fit the message");
    return raise_message(report, id, code, Level::fatal, args...);
}

// Sets message `id` and raises the level to at least a warning.
template <Message id, typename... Args>
void warn(FailureReport& report, Args... args) {
    static_assert(message_row(id).level == Level::warning, "a fatal message is never a warning");
    static_assert(arguments_fit<Args...>(message_text(id)), "the arguments do not fit the message");
    raise_message(report, id, message_row(id).code, Level::warning, args...);
}

// Makes `report` fail with the message of `cause`, a report of other work.
bool fail_like(FailureReport& report, const FailureReport& cause);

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
