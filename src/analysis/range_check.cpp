#include "analysis/range_check.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "coder/dispatch.h"
#include "core/codec_context.h"

namespace tessary {

// @return the index of the first value of plane[0..count) outside
// -bound..bound, or count when there is none.
TESSARY_DISPATCH static int first_out_of_range(const std::int16_t* plane, int count, int bound) {
    // A branch-free pass finds the extremes; only a failing plane is searched.
    int low = 0, high = 0;
    for (int b = 0; b < count; ++b) {
        low = std::min<int>(low, plane[b]);
        high = std::max<int>(high, plane[b]);
    }
    if (low >= -bound && high <= bound) return count;
    int b = 0;
    while (plane[b] >= -bound && plane[b] <= bound) ++b;
    return b;
}

bool check_value_range(CodecContext& ctx) {
    const ImageState& image = ctx.image;
    for (int c = 0; c < image.component_count && c < MAX_COMPONENTS; ++c) {
        const std::uint16_t* quant = image.components[c].quant_table;
        const int count = std::max(image.components[c].block_count, 0);
        for (int j = 0; j < 64; ++j) {
            const int bound = max_value_for(j, quant ? quant[j] : 0);
            const auto& plane = image.coefficients[c].planes[j];
            const int examined = std::min(count, static_cast<int>(plane.size()));
            const int b = first_out_of_range(plane.data(), examined, bound);
            if (b < examined)
                return fail(ctx, ErrorCode::unsupported_jpeg,
                            "value out of range error: cmp%i, frq%i, val %i, max %i", c, j, plane[b], bound);
        }
    }
    return true;
}

}  // namespace tessary
