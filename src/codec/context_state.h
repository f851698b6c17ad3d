// What a public Context holds: the codec context of its calls.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/codec_context.h"
#include "tessary/tessary.h"

namespace tessary {

struct Context::State {
    CodecContext ctx;
};

// Shared by every call of a Context: a fresh file with the call's options in
// force, the Result of a file's report, and the Result of an input refused
// before any step.
void start_file(CodecContext& ctx, FileType type, const Options& options);
Result make_result(const CodecContext& ctx, ProcessingStep failed_step, bool proceed_on_warnings);
Result refusal(const FailureReport& report, const Options& options);

template <Message id, typename... Args>
Result refusal(const Options& options, Args... args) {
    FailureReport report;
    fail<id>(report, args...);
    return refusal(report, options);
}

// The positions in a file's scan data are 32-bit: a larger input is refused
// whatever the limits, as if it were theirs.
constexpr std::uint64_t LARGEST_INPUT = 0xFFFFFFFF;

// @return the refusal of an input of `size` bytes above
// limits.max_input_bytes (or LARGEST_INPUT), or an ok Result when it is not.
Result input_size_refusal(std::size_t size, const Options& options);

}  // namespace tessary
