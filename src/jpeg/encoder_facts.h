// Facts about the JPEG's encoder that the coefficients do not tell (a
// refinement limit or one per scan, whole padding bytes, runs of sixteen
// zeros before the end of block, its longest end-of-band run, the pad bit of
// scan ends, bytes after a scan's data), found from the scans while they are decoded. The codings they
// explain first raise the warning any other would; the facts hold only once
// every scan codes again with them to its original bytes, and the warnings
// are then withdrawn.
#pragma once

#include "common/failure_report.h"

namespace tessary {

struct FailureReport;
struct ImageState;

class HabitWarnings {
public:
    // Raises warning `id` (one without arguments) for a coding that a fact
    // may yet explain, once per run of equal warnings, as the decoder's
    // other warnings.
    void raise(FailureReport& report, Message id = Message::inefficient_coding);

    // Puts the report back as it would be without these warnings, unless
    // other messages came after them.
    void withdraw(FailureReport& report) const;

private:
    bool raised_ = false;
    FailureReport before_;  // the report without them
    FailureReport after_;   // the report right after the last of them
};

// Forgets the facts found from the scans, before the scans are decoded and
// when they do not hold.
void clear_found_encoder_facts(ImageState& image);

// After all scans were decoded, with the facts found set in image
// (`padding_found`: padding bytes were met, whether or not they fit): when the
// scans code back identically, withdraws the warnings; otherwise clears the
// facts found from the scans, and warns of inconsistent padding for
// padding bytes that no other warning accounts for.
void confirm_encoder_facts(ImageState& image, FailureReport& report, const HabitWarnings& warnings,
                           bool padding_found);

}  // namespace tessary
