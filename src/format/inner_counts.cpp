// Inner non-zero counts: the number of non-zero coefficients among the 49
// inner positions of each block, in the context of two neighbouring counts.
#include <cstdint>

#include "common/dispatch.h"
#include "coder/symbol_model.h"
#include "format/segment_coding.h"
#include "format/segments.h"

namespace tessary {
namespace {

constexpr int COUNT_SYMBOLS = 50;   // counts 0..49
constexpr int COUNT_CONTEXTS = 26;  // (49 + 49 + 2) / 4 = 25 at most

// Context of block b from two earlier counts: above and two above in the
// first column, left and two left in the first row, else left and above.
int count_context(const std::uint8_t* counts, int b, int w) {
    if (b == 0) return 0;
    int p;
    int q;
    if (b % w == 0) {
        p = counts[b - w];
        q = b == w ? p : counts[b - 2 * w];
    } else if (b < w) {
        p = counts[b - 1];
        q = b == 1 ? p : counts[b - 2];
    } else {
        p = counts[b - 1];
        q = counts[b - w];
    }
    return (p + q + 2) / 4;
}

template <Direction D>
TESSARY_INLINE_BODY bool code_counts(const SegmentParts& parts, CoderOf<D>& coder, int c) {
    SegmentCoder<D> io(coder);
    ImageOf<D>& image = parts.image;
    SymbolModel model(COUNT_SYMBOLS, COUNT_CONTEXTS, 1);
    const ArrayOf<D, std::uint8_t> counts = image.nonzero_inner[c].data();
    const int w = image.components[c].block_columns;
    const int blocks = image.components[c].block_count;
    for (int b = 0; b < blocks; ++b) {
        model.shift_context(count_context(counts, b, w));
        const int count = io.symbol(model, encodes(D) ? counts[b] : 0);
        if constexpr (D == Direction::decode) {
            if (io.corrupt() || count < 0 || count >= COUNT_SYMBOLS) return corrupt_data(parts.report);
            counts[b] = static_cast<std::uint8_t>(count);
        }
    }
    return true;
}

}  // namespace

TESSARY_DISPATCH bool encode_inner_counts(const SegmentParts& parts, ArithmeticEncoder& coder,
                                          int component) {
    return code_counts<Direction::encode>(parts, coder, component);
}

TESSARY_DISPATCH bool decode_inner_counts(const SegmentParts& parts, ArithmeticDecoder& coder,
                                          int component) {
    return code_counts<Direction::decode>(parts, coder, component);
}

}  // namespace tessary
