// One file of the batch: header line, type step, the step sequence of its
// direction (and the verification), clean-up and the result lines.
#pragma once

namespace tessary {

// Processes file_names[current_file]; the outcome is left in error_level and
// error_message. A "-" entry becomes "STDIN" and is read from standard input;
// its result reaches standard output only when the file succeeded.
void run_file_pipeline();

}  // namespace tessary
