// Edge non-zero counts: the non-zero AC values of each block's first row,
// then of its first column, in the context of what the inner segments
// already told about the block.
#include <cstdint>

#include "coder/symbol_model.h"
#include "format/segments.h"
#include "jpeg/failure_report.h"
#include "jpeg/image_state.h"

namespace tessary {
namespace {

constexpr int EDGE_COUNT_SYMBOLS = 8;  // 0..7 values per edge
constexpr int EDGE_CONTEXTS = 8;       // inner class 0..7, highest inner row or column 0..7

// 0 for 0..3 inner non-zeros, then one class per 7 counts up to 7 for 46..49.
inline int inner_class(int nonzero_inner) { return (nonzero_inner + 3) / 7; }

void encode_pass(ArithmeticEncoder& coder, SymbolModel& model, int c, const std::uint8_t* inner_max,
                 const std::uint8_t* counts) {
    const std::uint8_t* inner = image.nonzero_inner[c].data();
    const int blocks = image.components[c].block_count;
    for (int b = 0; b < blocks; ++b) {
        model.shift_context(inner_class(inner[b]));
        model.shift_context(inner_max[b]);
        coder.encode_symbol(model, counts[b]);
    }
}

bool decode_pass(ArithmeticDecoder& coder, SymbolModel& model, int c, const std::uint8_t* inner_max,
                 std::uint8_t* counts) {
    const std::uint8_t* inner = image.nonzero_inner[c].data();
    const int blocks = image.components[c].block_count;
    for (int b = 0; b < blocks; ++b) {
        model.shift_context(inner_class(inner[b]));
        model.shift_context(inner_max[b]);
        const int count = coder.decode_symbol(model);
        if (coder.corrupt() || count < 0 || count >= EDGE_COUNT_SYMBOLS) return false;
        counts[b] = static_cast<std::uint8_t>(count);
    }
    return true;
}

bool encode_counts(ArithmeticEncoder& coder, int c) {
    SymbolModel model(EDGE_COUNT_SYMBOLS, EDGE_CONTEXTS, 2);
    encode_pass(coder, model, c, image.inner_max_x[c].data(), image.nonzero_row[c].data());
    encode_pass(coder, model, c, image.inner_max_y[c].data(), image.nonzero_column[c].data());
    return true;
}

bool decode_counts(ArithmeticDecoder& coder, int c) {
    SymbolModel model(EDGE_COUNT_SYMBOLS, EDGE_CONTEXTS, 2);
    if (!decode_pass(coder, model, c, image.inner_max_x[c].data(), image.nonzero_row[c].data()) ||
        !decode_pass(coder, model, c, image.inner_max_y[c].data(), image.nonzero_column[c].data())) {
        return fail("%s", CORRUPT_TSY_DATA);
    }
    return true;
}

}  // namespace

bool encode_edge_counts(ArithmeticEncoder& coder, int component) {
    return reporting_out_of_memory([&] { return encode_counts(coder, component); });
}

bool decode_edge_counts(ArithmeticDecoder& coder, int component) {
    return reporting_out_of_memory([&] { return decode_counts(coder, component); });
}

}  // namespace tessary
