// DC coefficients: the prediction residuals of plane 0, every block coded as
// bit length, the bits below the leading one, and a sign without context.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "analysis/range_check.h"
#include "coder/binary_model.h"
#include "coder/symbol_model.h"
#include "format/neighbour_average.h"
#include "format/segment_table.h"
#include "format/segments.h"
#include "jpeg/bit_length.h"
#include "jpeg/failure_report.h"
#include "jpeg/image_state.h"

namespace tessary {
namespace {

// Models and the magnitudes coded so far, shared by both directions.
struct DcState {
    const int w;
    const int blocks;
    const int dc_length;  // bit length of the residual bound
    const std::uint8_t* const segments;
    const std::uint8_t* const inner;
    SymbolModel length;
    BinaryModel residual;
    BinaryModel sign;
    std::vector<std::uint16_t> magnitude;

    DcState(int c, int k, int bound_length)
        : w(image.components[c].block_columns),
          blocks(image.components[c].block_count),
          dc_length(bound_length),
          segments(segment_table[k]),
          inner(image.nonzero_inner[c].data()),
          length(bound_length + 1, std::max(k, bound_length + 1), 2),
          residual(std::max(k, 16), 2),
          sign(1, 0),
          magnitude(blocks) {}

    // Pushes the length contexts of block b and returns its segment.
    int push_length_contexts(int b, int r, int g) {
        const int seg = segments[inner[b]];
        length.shift_context(bit_length(neighbour_average(magnitude.data(), b, r, g, w - g - 1)));
        length.shift_context(seg);
        return seg;
    }
    void push_residual_contexts(int seg, int p) {
        residual.shift_context(seg);
        residual.shift_context(p);
    }
};

int dc_length_of(int c) {
    const std::uint16_t* q = image.components[c].quant_table;
    return bit_length(static_cast<std::uint32_t>(max_value_for(0, q ? q[0] : 0)));
}

bool encode_residuals(ArithmeticEncoder& coder, int c) {
    const int k = segment_count[c];
    if (!segment_count_valid(k)) return fail(SEGMENT_COUNT_INVALID, k);
    DcState s(c, k, dc_length_of(c));
    const std::int16_t* plane = image.coefficients[c].planes[0].data();
    for (int b = 0, r = 0, g = 0; b < s.blocks; ++b) {
        const int seg = s.push_length_contexts(b, r, g);
        const int v = plane[b];
        const int m = v < 0 ? -v : v;
        const int n = bit_length(static_cast<std::uint32_t>(m));
        assert(n <= s.dc_length);
        coder.encode_symbol(s.length, n);
        if (n != 0) {
            for (int p = n - 2; p >= 0; --p) {
                s.push_residual_contexts(seg, p);
                coder.encode_bit(s.residual, (m >> p) & 1);
            }
            coder.encode_bit(s.sign, v < 0);
            s.magnitude[b] = static_cast<std::uint16_t>(m);
        }
        if (++g == s.w) g = 0, ++r;
    }
    return true;
}

bool decode_residuals(ArithmeticDecoder& coder, int c) {
    const int k = segment_count[c];
    if (!segment_count_valid(k)) return fail(SEGMENT_COUNT_INVALID, k);
    DcState s(c, k, dc_length_of(c));
    std::int16_t* plane = image.coefficients[c].planes[0].data();
    for (int b = 0, r = 0, g = 0; b < s.blocks; ++b) {
        const int seg = s.push_length_contexts(b, r, g);
        const int n = coder.decode_symbol(s.length);
        if (n < 0 || n > s.dc_length) return fail("%s", CORRUPT_TSY_DATA);
        int m = 0;
        if (n != 0) {
            m = 1;
            for (int p = n - 2; p >= 0; --p) {
                s.push_residual_contexts(seg, p);
                m = 2 * m + coder.decode_bit(s.residual);
            }
            const bool negative = coder.decode_bit(s.sign) != 0;
            s.magnitude[b] = static_cast<std::uint16_t>(m);
            if (negative) m = -m;
        }
        plane[b] = static_cast<std::int16_t>(m);
        if (coder.corrupt()) return fail("%s", CORRUPT_TSY_DATA);
        if (++g == s.w) g = 0, ++r;
    }
    return true;
}

}  // namespace

bool encode_dc(ArithmeticEncoder& coder, int component) {
    return reporting_out_of_memory([&] { return encode_residuals(coder, component); });
}

bool decode_dc(ArithmeticDecoder& coder, int component) {
    return reporting_out_of_memory([&] { return decode_residuals(coder, component); });
}

}  // namespace tessary
