// The fixed step sequences of the two directions and of their verification.
#pragma once
#include <cstddef>

#include "driver/driver_state.h"

namespace tessary {

struct StepSequence {
    const ProcessingStep* steps;
    std::size_t count;
};

// @return the forward steps for `type` (1 or 2; empty for any other value).
StepSequence forward_steps(int type);
// @return the verification steps appended after the forward steps of `type`.
StepSequence verification_steps(int type);

}  // namespace tessary
