// The step sequences of the two directions and of their verification, and the
// one runner through which every step runs.
#pragma once
#include <cstddef>

#include "codec/codec_context.h"
#include "tessary/tessary.h"

namespace tessary {

struct StepSequence {
    const ProcessingStep* steps;
    std::size_t count;
};

// JPEG to TSY and TSY to JPEG, each without the type step (the caller has
// recognised the input and set up the streams).
StepSequence compress_steps();
StepSequence decompress_steps();
// @return the steps of `type`'s direction (empty for unknown).
StepSequence forward_steps(FileType type);
// @return the verification appended after the forward steps of `type`: the
// reset, the swap, the other direction and the comparison.
StepSequence verification_steps(FileType type);

// The reverse run and comparison for a compressed JPEG accepted with
// warnings: a difference clears ctx.byte_exact instead of failing the file.
StepSequence restorability_steps();

// Runs `step` unless the file has already failed; times it and tells the
// observer. A false result always fails the file, and an exception escaping a
// step becomes that step's fatal error. `failed_step` (may be null) records
// the first step that raised the level.
// @return true when the step ran and succeeded.
bool run_step(CodecContext& ctx, ProcessingStep step, StepObserver* observer, ProcessingStep* failed_step);

// Runs the steps in order through run_step; stops at the first failure.
// @return true when every step succeeded and the file has not failed.
bool run_steps(CodecContext& ctx, const ProcessingStep* steps, std::size_t count, StepObserver* observer,
               ProcessingStep* failed_step = nullptr);
bool run_steps(CodecContext& ctx, StepSequence sequence, StepObserver* observer,
               ProcessingStep* failed_step = nullptr);

// @return the display name of `step`: "unknown action" for none,
// "Function description missing!" for a function not in the table.
const char* step_name(ProcessingStep step);

}  // namespace tessary
