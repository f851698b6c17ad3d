// Inner coefficients: the 49 positions with row and column >= 1, coded
// frequency by frequency in the component's scan order and, within one
// frequency, block by block while the block has non-zero values left. Each
// value is its bit length, the bits below the leading one, and its sign.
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
#include "jpeg/zigzag.h"

namespace tessary {
namespace {

constexpr int LENGTH_SYMBOLS = 11;  // bit lengths 0..10
constexpr int SIGN_CONTEXTS = 9;    // left sign + 3 * above sign
constexpr std::uint8_t SIGN_POSITIVE = 1;
constexpr std::uint8_t SIGN_NEGATIVE = 2;

// Models, working arrays and the contexts they give, shared by both
// directions so that encoder and decoder cannot drift apart.
struct InnerState {
    const int c;
    const int w;
    const int blocks;
    const std::uint8_t* const segments;  // row of segment_table for the component's k
    SymbolModel length;
    BinaryModel residual;
    BinaryModel sign_model;
    std::vector<std::uint8_t> remaining;
    std::vector<std::uint16_t> magnitude;
    std::vector<std::uint8_t> sign;
    std::uint8_t* const max_x;
    std::uint8_t* const max_y;
    // Blocks with non-zero values left, in raster order: the only ones a
    // position visits.
    std::vector<std::uint32_t> active;
    std::size_t active_count = 0;

    InnerState(int component, int k)
        : c(component),
          w(image.components[component].block_columns),
          blocks(image.components[component].block_count),
          segments(segment_table[k]),
          length(LENGTH_SYMBOLS, std::max(k, LENGTH_SYMBOLS), 2),
          residual(std::max(k, 16), 2),
          sign_model(SIGN_CONTEXTS, 1),
          remaining(image.nonzero_inner[component].begin(), image.nonzero_inner[component].end()),
          magnitude(blocks),
          sign(blocks),
          max_x(image.inner_max_x[component].data()),
          max_y(image.inner_max_y[component].data()),
          active(blocks) {
        std::fill_n(max_x, blocks, 0);
        std::fill_n(max_y, blocks, 0);
        for (int b = 0; b < blocks; ++b) {
            if (remaining[b] != 0) active[active_count++] = static_cast<std::uint32_t>(b);
        }
    }
    // Pushes the length contexts of block b (grid row r, column g) and
    // returns its segment.
    int push_length_contexts(int b, int r, int g, int max_length) {
        const int seg = segments[remaining[b]];
        length.shift_context(bit_length(neighbour_average(magnitude.data(), b, r, g, w - g - 1)));
        length.shift_context(seg);
        length.exclude_above(max_length);
        return seg;
    }
    void push_residual_contexts(int seg, int p) {
        residual.shift_context(seg);
        residual.shift_context(p);
    }
    void push_sign_context(int b, int r, int g) {
        const int left = g >= 1 ? sign[b - 1] : 0;
        const int above = r >= 1 ? sign[b - w] : 0;
        sign_model.shift_context(left + 3 * above);
    }
    void record(int b, int m, bool negative, int x, int y) {
        magnitude[b] = static_cast<std::uint16_t>(m);
        sign[b] = negative ? SIGN_NEGATIVE : SIGN_POSITIVE;
        --remaining[b];
        max_x[b] = std::max<std::uint8_t>(max_x[b], static_cast<std::uint8_t>(x));
        max_y[b] = std::max<std::uint8_t>(max_y[b], static_cast<std::uint8_t>(y));
    }
    // Halves the statistics, clears what the position wrote into magnitude
    // and sign (only active blocks were written), and drops the blocks that
    // have nothing left.
    void end_position() {
        length.halve_counts();
        residual.halve_counts();
        sign_model.halve_counts();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < active_count; ++i) {
            const std::uint32_t b = active[i];
            magnitude[b] = 0;
            sign[b] = 0;
            active[kept] = b;  // kept only if something is left: no branch
            kept += remaining[b] != 0;
        }
        active_count = kept;
    }
};

// Natural row and column of zigzag position z, and whether it is inner.
bool inner_position(int z, int& y, int& x) {
    y = ZIGZAG_TO_NATURAL[z] >> 3;
    x = ZIGZAG_TO_NATURAL[z] & 7;
    return y >= 1 && x >= 1;
}

int max_length_at(int c, int z) {
    const std::uint16_t* q = image.components[c].quant_table;
    return bit_length(static_cast<std::uint32_t>(max_value_for(z, q ? q[z] : 0)));
}

void encode_position(ArithmeticEncoder& coder, InnerState& s, int z, int y, int x) {
    const int max_length = max_length_at(s.c, z);
    const std::int16_t* plane = image.coefficients[s.c].planes[z].data();
    GridWalk grid(s.w);
    for (std::size_t i = 0; i < s.active_count; ++i) {
        const int b = static_cast<int>(s.active[i]);
        grid.move_to(b);
        const int r = grid.row, g = grid.column(b);
        const int seg = s.push_length_contexts(b, r, g, max_length);
        const int v = plane[b];
        const int m = v < 0 ? -v : v;
        const int n = bit_length(static_cast<std::uint32_t>(m));
        assert(n <= max_length);
        coder.encode_symbol(s.length, n);
        if (n == 0) continue;
        for (int p = n - 2; p >= 0; --p) {
            s.push_residual_contexts(seg, p);
            coder.encode_bit(s.residual, (m >> p) & 1);
        }
        s.push_sign_context(b, r, g);
        coder.encode_bit(s.sign_model, v < 0);
        s.record(b, m, v < 0, x, y);
    }
}

bool decode_position(ArithmeticDecoder& coder, InnerState& s, int z, int y, int x) {
    const int max_length = max_length_at(s.c, z);
    std::int16_t* plane = image.coefficients[s.c].planes[z].data();
    GridWalk grid(s.w);
    for (std::size_t i = 0; i < s.active_count; ++i) {
        const int b = static_cast<int>(s.active[i]);
        grid.move_to(b);
        const int r = grid.row, g = grid.column(b);
        const int seg = s.push_length_contexts(b, r, g, max_length);
        const int n = coder.decode_symbol(s.length);
        if (n < 0 || n > max_length) return false;
        int m = 0;
        if (n != 0) {
            m = 1;
            for (int p = n - 2; p >= 0; --p) {
                s.push_residual_contexts(seg, p);
                m = 2 * m + coder.decode_bit(s.residual);
            }
            s.push_sign_context(b, r, g);
            const bool negative = coder.decode_bit(s.sign_model) != 0;
            s.record(b, m, negative, x, y);
            if (negative) m = -m;
        }
        plane[b] = static_cast<std::int16_t>(m);
        if (coder.corrupt()) return false;
    }
    return true;
}

bool encode_inner(ArithmeticEncoder& coder, int c) {
    const int k = segment_count[c];
    if (!segment_count_valid(k)) return fail(SEGMENT_COUNT_INVALID, k);
    InnerState s(c, k);
    const std::uint8_t* order = image.scan_order[c].data();
    for (int i = 1; i < 64; ++i) {
        int y, x;
        if (!inner_position(order[i], y, x)) continue;
        encode_position(coder, s, order[i], y, x);
        s.end_position();
    }
    return true;
}

bool decode_inner(ArithmeticDecoder& coder, int c) {
    const int k = segment_count[c];
    if (!segment_count_valid(k)) return fail(SEGMENT_COUNT_INVALID, k);
    InnerState s(c, k);
    const std::uint8_t* order = image.scan_order[c].data();
    for (int i = 1; i < 64; ++i) {
        int y, x;
        if (!inner_position(order[i], y, x)) continue;
        if (!decode_position(coder, s, order[i], y, x)) return fail("%s", CORRUPT_TSY_DATA);
        s.end_position();
    }
    return true;
}

}  // namespace

bool encode_inner_coefficients(ArithmeticEncoder& coder, int component) {
    return reporting_out_of_memory([&] { return encode_inner(coder, component); });
}

bool decode_inner_coefficients(ArithmeticDecoder& coder, int component) {
    return reporting_out_of_memory([&] { return decode_inner(coder, component); });
}

}  // namespace tessary
