// The one runner through which every processing step of a file runs, and the
// display names of the steps.
#pragma once

#include "driver/driver_state.h"

namespace tessary {

// Runs `step` unless the file has already failed; times it, shows it at
// verbosity 2 and records in failed_step the step to blame. An exception that
// escapes a step is turned into a fatal error of that step.
void run_step(ProcessingStep step);

// @return the display name of `step`: "unknown action" for none,
// "Function description missing!" for a function not in the table.
const char* step_name(ProcessingStep step);

// Prints "[", the filled cells of a 36-cell bar for `done` of `total` files
// (rounded to the nearest cell), blanks for the rest, and "]".
void draw_progress(int done, int total);

}  // namespace tessary
