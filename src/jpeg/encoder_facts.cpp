#include "jpeg/encoder_facts.h"

#include <cstring>

#include "common/failure_report.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/image_state.h"

namespace tessary {

namespace {

bool same_report(const FailureReport& a, const FailureReport& b) {
    return a.level == b.level && a.id == b.id && a.code == b.code && std::strcmp(a.message, b.message) == 0;
}

bool any_fact(const ImageState& image) {
    return image.refinement_limit != NO_REFINEMENT_LIMIT || !image.refinement_limits.empty() ||
           !image.scan_surplus.empty() || image.padding_byte || image.zero_runs_before_eob ||
           image.eob_run_cap > 0 || image.scan_end_pad_differs;
}

}  // namespace

void HabitWarnings::raise(FailureReport& report, Message id) {
    // A message written since the last of these warnings would stand
    // without them as well.
    if (!raised_ || !same_report(report, after_)) before_ = report;
    raised_ = true;
    if (report.level < Level::warning || report.id != id)
        raise_message(report, id, message_row(id).code, Level::warning);
    after_ = report;
}

void HabitWarnings::withdraw(FailureReport& report) const {
    if (!raised_ || !same_report(report, after_)) return;
    const Level threshold = report.threshold;
    report = before_;
    report.threshold = threshold;
}

void clear_found_encoder_facts(ImageState& image) {
    image.refinement_limit = NO_REFINEMENT_LIMIT;
    image.refinement_limits.clear();
    image.scan_surplus.clear();
    image.padding_byte = false;
    image.zero_runs_before_eob = false;
    image.eob_run_cap = 0;
    image.eob_run_cap_refinement = false;
    image.scan_end_pad_differs = false;
}

void confirm_encoder_facts(ImageState& image, FailureReport& report, const HabitWarnings& warnings,
                           bool padding_found) {
    // The whole data must come back, not only the codings a fact explains:
    // then no other coding needs a warning either.
    if (any_fact(image) && scans_code_back_identically(image, report)) {
        warnings.withdraw(report);
        return;
    }
    const bool padding_byte = image.padding_byte;
    if (image.scan_end_pad_differs) image.pad_bit = 1;  // as after any padding that differs
    clear_found_encoder_facts(image);
    // Bytes of padding that fit were read as such and warned of nowhere else.
    if (padding_found && (!padding_byte || report.level < Level::warning))
        warn<Message::inconsistent_padding>(report);
}

}  // namespace tessary
