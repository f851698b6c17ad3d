/*
 * Turns the bit counts gathered from refinement runs into limits that explain them: one for the
 * whole image if it fits every run, else one per scan, else none.
 */
#include "jpeg/refinement_limit.h"

#include "common/failure_report.h"
#include "jpeg/image_state.h"

namespace tessary {

void RefinementRuns::run_ended_early(FailureReport& report) {
    // run_started() must come first: it moves the ended run's bits into finished_bits_.
    if (finished_bits_ < all_.fewest_at_early_end) all_.fewest_at_early_end = finished_bits_;
    if (finished_bits_ < scan_.fewest_at_early_end) scan_.fewest_at_early_end = finished_bits_;
    ended_early_ = true;
    warnings_.raise(report);
}

std::uint32_t RefinementRuns::Bounds::limit() const {
    // An ended run held more than the limit, so a fewest of 938 gives 937; fits() keeps this from
    // going negative.
    const std::int64_t limit = fewest_at_early_end - 1;
    return limit >= static_cast<std::int64_t>(NO_REFINEMENT_LIMIT) ? NO_REFINEMENT_LIMIT - 1
                                                                   : static_cast<std::uint32_t>(limit);
}

bool RefinementRuns::limits_per_scan(std::vector<std::uint32_t>& limits) const {
    limits.clear();
    for (const Bounds& scan : scans_) {
        if (!scan.fits()) return false;
        const bool ended_early = scan.fewest_at_early_end != INT64_MAX;
        limits.push_back(ended_early ? scan.limit() : NO_REFINEMENT_LIMIT);
    }
    return true;
}

void propose_refinement_limit(ImageState& image, const RefinementRuns& runs) {
    if (!runs.any_ended_early()) return;
    if (runs.limit_fits()) {
        image.refinement_limit = runs.limit();
    } else if (!runs.limits_per_scan(image.refinement_limits)) {
        // A scan that fits no limit may leave those of earlier scans in the list.
        image.refinement_limits.clear();
    }
}

}  // namespace tessary
