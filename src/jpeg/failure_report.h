// The failure report shared by every processing step.
// A step that cannot go on calls `return fail(...)`; a tolerable problem is
// reported with warn(...) and the step goes on. The level only ever rises.
#pragma once
#include <cstddef>

namespace tessary {

constexpr std::size_t ERROR_MESSAGE_SIZE = 128;  // 127 characters and the terminator

extern char error_message[ERROR_MESSAGE_SIZE];
extern int error_level;      // 0 nothing, 1 warning, 2 fatal
extern int error_threshold;  // 1, or 2 when warnings are tolerated

// Formats the message (cut to 127 characters), sets the level to 2.
// @return false, so a step can end with `return fail(...)`.
bool fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats the message and raises the level to at least 1.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Copies a plain text (for instance an exception's what()) as a fatal error.
bool fail_with_text(const char* text);

// The message of a fatal allocation failure.
constexpr const char* OUT_OF_MEMORY = "out of memory error";

}  // namespace tessary
