// Edge non-zero counts: the non-zero AC values of each block's first row,
// then of its first column, in the context of what the inner segments
// already told about the block.
#include <cstdint>

#include "common/dispatch.h"
#include "coder/symbol_model.h"
#include "format/segment_coding.h"
#include "format/segments.h"

namespace tessary {
namespace {

constexpr int EDGE_COUNT_SYMBOLS = 8;  // 0..7 values per edge
constexpr int EDGE_CONTEXTS = 8;       // inner class 0..7, highest inner row or column 0..7
constexpr int CONTEXT_MASK = EDGE_CONTEXTS - 1;
static_assert((EDGE_CONTEXTS & CONTEXT_MASK) == 0, "the contexts are a power of two");

// 0 for 0..3 inner non-zeros, then one class per 7 counts up to 7 for 46..49.
inline int inner_class(int nonzero_inner) { return (nonzero_inner + 3) / 7; }

// One edge of every block: the first row with inner_max_x, the first column
// with inner_max_y.
template <Direction D>
TESSARY_INLINE_BODY bool code_pass(SegmentCoder<D>& io, SymbolModel& model, const std::uint8_t* inner,
                                   const std::uint8_t* inner_max, ArrayOf<D, std::uint8_t> counts,
                                   int blocks) {
    for (int b = 0; b < blocks; ++b) {
        // Both are below the model's contexts, the inner class of a count
        // below 50 and a position's row or column; the masks only keep the
        // table's bounds whatever the arrays hold.
        model.set_pair(inner_class(inner[b]) & CONTEXT_MASK, inner_max[b] & CONTEXT_MASK);
        const int count = io.template symbol<true>(model, encodes(D) ? counts[b] : 0);
        if constexpr (D == Direction::decode) {
            if (io.corrupt() || count < 0 || count >= EDGE_COUNT_SYMBOLS) return false;
            counts[b] = static_cast<std::uint8_t>(count);
        }
    }
    return true;
}

template <Direction D>
TESSARY_INLINE_BODY bool code_counts(const SegmentParts& parts, CoderOf<D>& coder, int c) {
    SegmentCoder<D> io(coder);
    ImageOf<D>& image = parts.image;
    SymbolModel model(EDGE_COUNT_SYMBOLS, EDGE_CONTEXTS, 2);
    require_pairs(model);
    const std::uint8_t* inner = image.nonzero_inner[c].data();
    const int blocks = image.components[c].block_count;
    if (!code_pass(io, model, inner, image.inner_max_x[c].data(), image.nonzero_row[c].data(), blocks) ||
        !code_pass(io, model, inner, image.inner_max_y[c].data(), image.nonzero_column[c].data(), blocks)) {
        return corrupt_data(parts.report);
    }
    return true;
}

}  // namespace

TESSARY_DISPATCH bool encode_edge_counts(const SegmentParts& parts, ArithmeticEncoder& coder, int component) {
    return code_counts<Direction::encode>(parts, coder, component);
}

TESSARY_DISPATCH bool decode_edge_counts(const SegmentParts& parts, ArithmeticDecoder& coder, int component) {
    return code_counts<Direction::decode>(parts, coder, component);
}

}  // namespace tessary
