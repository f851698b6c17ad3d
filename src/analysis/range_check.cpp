#include "analysis/range_check.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/dispatch.h"
#include "common/failure_report.h"
#include "jpeg/image_state.h"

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

namespace {

int blocks_examined(const ImageState& image, int c, int j) {
    const int count = std::max(image.components[c].block_count, 0);
    return std::min(count, static_cast<int>(image.coefficients[c].planes[j].size()));
}

int dc_quantizer(const ImageState& image, int c) {
    const std::uint16_t* quant = image.components[c].quant_table;
    return quant ? quant[0] : 0;
}

// The largest DC magnitude of the components whose DC values go beyond their
// own bound: the least wide_dc that takes them all.
int wide_dc_needed(const ImageState& image) {
    int wide = 0;
    for (int c = 0; c < image.component_count && c < MAX_COMPONENTS; ++c) {
        const std::int16_t* plane = image.coefficients[c].planes[0].data();
        const int examined = blocks_examined(image, c, 0);
        if (first_out_of_range(plane, examined, max_value_for(0, dc_quantizer(image, c))) == examined) continue;
        for (int b = 0; b < examined; ++b) wide = std::max(wide, plane[b] < 0 ? -plane[b] : int{plane[b]});
    }
    return wide;
}

}  // namespace

bool check_value_range(ImageState& image, FailureReport& report) {
    image.wide_dc = 0;
    bool widened = false;  // wide_dc worked out (only once a DC value needs it)
    for (int c = 0; c < image.component_count && c < MAX_COMPONENTS; ++c) {
        const std::uint16_t* quant = image.components[c].quant_table;
        for (int j = 0; j < 64; ++j) {
            const auto& plane = image.coefficients[c].planes[j];
            const int examined = blocks_examined(image, c, j);
            int bound = j == 0 ? dc_bound_for(dc_quantizer(image, c), image.wide_dc)
                               : max_value_for(j, quant ? quant[j] : 0);
            int b = first_out_of_range(plane.data(), examined, bound);
            if (b < examined && j == 0 && !widened) {
                widened = true;
                const int wide = wide_dc_needed(image);
                if (wide <= WIDE_DC_MAX) {
                    image.wide_dc = wide;
                    b = first_out_of_range(plane.data(), examined, dc_bound_for(dc_quantizer(image, c), wide));
                }
            }
            if (b < examined) return fail<Message::value_out_of_range>(report, c, j, plane[b], bound);
        }
    }
    return true;
}

}  // namespace tessary
