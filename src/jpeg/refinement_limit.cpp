#include "jpeg/refinement_limit.h"

#include <cstring>

#include "core/codec_context.h"
#include "jpeg/huffman_encoder.h"

namespace tessary {

namespace {

constexpr const char* INEFFICIENT_CODING = "reconstruction of inefficient coding not supported";

bool same_report(const FailureReport& a, const FailureReport& b) {
    return a.level == b.level && a.code == b.code && std::strcmp(a.message, b.message) == 0;
}

}  // namespace

void RefinementRuns::run_ended_early(CodecContext& ctx) {
    if (finished_bits_ < fewest_at_early_end_) fewest_at_early_end_ = finished_bits_;
    // A message written since the last of these warnings would stand
    // without them as well.
    if (!ended_early_ || !same_report(ctx.report, after_warning_)) before_warnings_ = ctx.report;
    ended_early_ = true;
    // Once per run of equal warnings, as the decoder's other warnings.
    if (ctx.report.level < 1 || std::strcmp(ctx.report.message, INEFFICIENT_CODING) != 0)
        warn(ctx, ErrorCode::not_reproducible, "%s", INEFFICIENT_CODING);
    after_warning_ = ctx.report;
}

std::uint32_t RefinementRuns::limit() const {
    const std::int64_t limit = fewest_at_early_end_ - 1;
    return limit >= static_cast<std::int64_t>(NO_REFINEMENT_LIMIT) ? NO_REFINEMENT_LIMIT - 1
                                                                   : static_cast<std::uint32_t>(limit);
}

void RefinementRuns::withdraw_warnings(CodecContext& ctx) const {
    if (!ended_early_ || !same_report(ctx.report, after_warning_)) return;
    const int threshold = ctx.report.threshold;
    ctx.report = before_warnings_;
    ctx.report.threshold = threshold;
}

void settle_refinement_limit(CodecContext& ctx, const RefinementRuns& runs) {
    ImageState& image = ctx.image;
    if (!runs.any_ended_early() || !runs.limit_fits()) return;
    image.refinement_limit = runs.limit();
    // The whole data, not only the refinement scans, must come back: then no
    // other coding needs a warning either.
    if (scans_code_back_identically(ctx))
        runs.withdraw_warnings(ctx);
    else
        image.refinement_limit = NO_REFINEMENT_LIMIT;
}

}  // namespace tessary
