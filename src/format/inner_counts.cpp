// Inner non-zero counts: the number of non-zero coefficients among the 49
// inner positions of each block, in the context of two neighbouring counts.
#include <cstdint>

#include "coder/symbol_model.h"
#include "format/segments.h"
#include "jpeg/failure_report.h"
#include "jpeg/image_state.h"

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

bool encode_counts(ArithmeticEncoder& coder, int c) {
    SymbolModel model(COUNT_SYMBOLS, COUNT_CONTEXTS, 1);
    const std::uint8_t* counts = image.nonzero_inner[c].data();
    const int w = image.components[c].block_columns;
    const int blocks = image.components[c].block_count;
    for (int b = 0; b < blocks; ++b) {
        model.shift_context(count_context(counts, b, w));
        coder.encode_symbol(model, counts[b]);
    }
    return true;
}

bool decode_counts(ArithmeticDecoder& coder, int c) {
    SymbolModel model(COUNT_SYMBOLS, COUNT_CONTEXTS, 1);
    std::uint8_t* counts = image.nonzero_inner[c].data();
    const int w = image.components[c].block_columns;
    const int blocks = image.components[c].block_count;
    for (int b = 0; b < blocks; ++b) {
        model.shift_context(count_context(counts, b, w));
        const int count = coder.decode_symbol(model);
        if (coder.corrupt() || count < 0 || count >= COUNT_SYMBOLS) return fail("%s", CORRUPT_TSY_DATA);
        counts[b] = static_cast<std::uint8_t>(count);
    }
    return true;
}

}  // namespace

bool encode_inner_counts(ArithmeticEncoder& coder, int component) {
    return reporting_out_of_memory([&] { return encode_counts(coder, component); });
}

bool decode_inner_counts(ArithmeticDecoder& coder, int component) {
    return reporting_out_of_memory([&] { return decode_counts(coder, component); });
}

}  // namespace tessary
