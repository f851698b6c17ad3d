// DC coefficients: the prediction residuals of plane 0, every block coded as
// bit length, the bits below the leading one, and a sign without context.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "analysis/range_check.h"
#include "coder/binary_model.h"
#include "common/dispatch.h"
#include "coder/symbol_model.h"
#include "common/bit_length.h"
#include "format/neighbour_average.h"
#include "format/segment_coding.h"
#include "format/segment_table.h"
#include "format/segments.h"

namespace tessary {
namespace {

// Residuals stay below 2^dc_length_of, at most 2^11; with wide_dc at most
// 2^15, and then the length model is not a small one.
constexpr int DC_VALUE_BITS = 11;
constexpr int WIDE_DC_BITS = 15;
static_assert(WIDE_DC_MAX < 1 << WIDE_DC_BITS, "wide DC lengths");

// Models, and the magnitudes coded so far or, for the encoder, the lengths
// of every block's neighbours' average, worked out ahead.
struct DcState {
    const int w;
    const int blocks;
    const int dc_length;  // bit length of the residual bound
    const std::uint8_t* const segments;
    const std::uint8_t* const inner;
    SymbolModel length;
    BinaryModel residual;
    BinaryModel sign;
    // The residual nodes by index: every bit pushes a whole context pair.
    BinaryModel::Counts* const residual_pairs;
    const int residual_bits;
    std::vector<std::uint16_t> magnitude;
    std::vector<std::uint8_t> lengths_ahead;

    DcState(const ImageState& image, int c, int k, int bound_length, bool ahead)
        : w(image.components[c].block_columns),
          blocks(image.components[c].block_count),
          dc_length(bound_length),
          segments(segment_table[k]),
          inner(image.nonzero_inner[c].data()),
          length(bound_length + 1, std::max(k, bound_length + 1), 2),
          residual(std::max(k, 16), 2),
          sign(1, 0),
          residual_pairs(table_of(residual)),
          residual_bits(residual.context_bits()),
          magnitude(ahead ? 0 : blocks),
          lengths_ahead(ahead ? blocks : 0) {
        // At most 12 symbols (DC_VALUE_BITS bound the lengths), unless wide_dc
        // widens them to WIDE_DC_BITS.
        if (bound_length <= DC_VALUE_BITS)
            require_pairs(length);
        else
            require_pair_index(length);
    }

    // Pushes the length contexts of block b, given the length of its
    // neighbours' average, and returns its segment. The average is never
    // above the largest magnitude, dc_length bits long, and seg is below k.
    int push_length_contexts(int b, int average_length) {
        const int seg = segments[inner[b]];
        length.set_pair(average_length, seg);
        return seg;
    }
    // The residual nodes of segment seg, by bit position.
    BinaryModel::Counts* residual_row(int seg) const { return residual_pairs + (seg << residual_bits); }
};

int dc_length_of(const ImageState& image, int c) {
    const std::uint16_t* q = image.components[c].quant_table;
    const int wide_dc = std::clamp(image.wide_dc, 0, WIDE_DC_MAX);  // as read from a TSY file
    return bit_length(static_cast<std::uint32_t>(dc_bound_for(q ? q[0] : 0, wide_dc)));
}

TESSARY_PLANE_PASS void dc_lengths_of_plane(const std::int16_t* plane, int w, int blocks,
                                            std::uint8_t* lengths) {
    lengths_of_plane<DC_VALUE_BITS, std::uint32_t>(plane, w, blocks, lengths);
}
void wide_dc_lengths_of_plane(const std::int16_t* plane, int w, int blocks, std::uint8_t* lengths) {
    lengths_of_plane<WIDE_DC_BITS, std::uint32_t>(plane, w, blocks, lengths);
}

template <Direction D, bool Small>
TESSARY_INLINE_BODY bool code_residuals(const SegmentParts& parts, CoderOf<D>& coder, int c, int dc_length) {
    SegmentCoder<D> io(coder);
    ImageOf<D>& image = parts.image;
    const int k = parts.settings.segment_count[c];
    DcState s(image, c, k, dc_length, encodes(D));
    const PlaneOf<D> plane = image.coefficients[c].planes[0].data();
    // The encoder visits every block and knows every residual: the lengths
    // at once, in a vectorized pass. The decoder averages what it decoded.
    if constexpr (encodes(D)) {
        if (Small)
            dc_lengths_of_plane(plane, s.w, s.blocks, s.lengths_ahead.data());
        else
            wide_dc_lengths_of_plane(plane, s.w, s.blocks, s.lengths_ahead.data());
        assert(lengths_are_averages(plane, s.w, s.blocks, s.lengths_ahead.data()));
    }
    for (int b = 0, r = 0, g = 0; b < s.blocks; ++b) {
        const int average_length = encodes(D) ? s.lengths_ahead[b]
                                              : bit_length(static_cast<std::uint32_t>(neighbour_average(
                                                    s.magnitude.data(), b, r, g, s.w - g - 1)));
        const int seg = s.push_length_contexts(b, average_length);
        int v = encodes(D) ? plane[b] : 0;
        BinaryModel::Counts* const residual = s.residual_row(seg);
        const bool coded = code_value<Small>(
            io, s.length, s.dc_length, v,
            [&](int, int p, int) -> BinaryModel::Counts& { return residual[p]; },
            [&]() -> BinaryModel& { return s.sign; });
        if (!coded) return corrupt_data(parts.report);
        if constexpr (D == Direction::decode) {
            s.magnitude[b] = static_cast<std::uint16_t>(v < 0 ? -v : v);
            plane[b] = static_cast<std::int16_t>(v);
            if (io.corrupt()) return corrupt_data(parts.report);
        }
        if (++g == s.w) g = 0, ++r;
    }
    return true;
}

// The common case's lengths take the small models' nodes.
template <Direction D>
bool code_residuals(const SegmentParts& parts, CoderOf<D>& coder, int c) {
    const int k = parts.settings.segment_count[c];
    if (!segment_count_valid(k)) return fail<Message::segment_count_out_of_range>(parts.report, k);
    const int dc_length = dc_length_of(parts.image, c);
    return dc_length <= DC_VALUE_BITS ? code_residuals<D, true>(parts, coder, c, dc_length)
                                      : code_residuals<D, false>(parts, coder, c, dc_length);
}

}  // namespace

TESSARY_DISPATCH bool encode_dc(const SegmentParts& parts, ArithmeticEncoder& coder, int component) {
    return code_residuals<Direction::encode>(parts, coder, component);
}

TESSARY_DISPATCH bool decode_dc(const SegmentParts& parts, ArithmeticDecoder& coder, int component) {
    return code_residuals<Direction::decode>(parts, coder, component);
}

}  // namespace tessary
