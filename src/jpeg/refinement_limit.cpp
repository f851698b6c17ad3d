#include "jpeg/refinement_limit.h"

#include "core/codec_context.h"

namespace tessary {

void RefinementRuns::run_ended_early(CodecContext& ctx) {
    if (finished_bits_ < fewest_at_early_end_) fewest_at_early_end_ = finished_bits_;
    ended_early_ = true;
    warnings_.raise(ctx);
}

std::uint32_t RefinementRuns::limit() const {
    const std::int64_t limit = fewest_at_early_end_ - 1;
    return limit >= static_cast<std::int64_t>(NO_REFINEMENT_LIMIT) ? NO_REFINEMENT_LIMIT - 1
                                                                   : static_cast<std::uint32_t>(limit);
}

void propose_refinement_limit(CodecContext& ctx, const RefinementRuns& runs) {
    if (runs.any_ended_early() && runs.limit_fits()) ctx.image.refinement_limit = runs.limit();
}

}  // namespace tessary
