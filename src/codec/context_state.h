// What a public Context holds: the codec context of its calls.
#pragma once
#include <cstddef>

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

// @return the refusal of an input of `size` bytes above
// limits.max_input_bytes, or an ok Result when it is not.
Result input_size_refusal(std::size_t size, const Options& options);

}  // namespace tessary
