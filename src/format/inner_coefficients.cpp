// Inner coefficients: the 49 positions with row and column >= 1, coded
// frequency by frequency in the component's scan order and, within one
// frequency, block by block while the block has non-zero values left. Each
// value is its bit length, the bits below the leading one, and its sign.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <stdexcept>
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
#include "jpeg/zigzag.h"

namespace tessary {
namespace {

constexpr int LENGTH_SYMBOLS = 11;    // bit lengths 0..10
constexpr int INNER_VALUE_BITS = 10;  // the range check keeps them within 1020
constexpr int SIGN_CONTEXTS = 9;      // left sign + 3 * above sign
constexpr std::uint8_t SIGN_POSITIVE = 1;
constexpr std::uint8_t SIGN_NEGATIVE = 2;

// An active block's entry: its index, and what its place in the grid gives.
constexpr std::uint32_t INTERIOR = std::uint32_t(1) << 31;  // interior_block()
constexpr std::uint32_t HAS_LEFT = std::uint32_t(1) << 30;  // a block to its left
constexpr std::uint32_t BLOCK_BITS = HAS_LEFT - 1;

// The sign code of a value: 0, SIGN_POSITIVE or SIGN_NEGATIVE.
inline int sign_code(int v) { return (v > 0) * SIGN_POSITIVE + (v < 0) * SIGN_NEGATIVE; }

// The sign context of a block from the codes of its neighbours on the left
// and above: the one source of the sign contexts, but for the lanes' pass of
// sign_contexts_of_plane, which sums sixteen blocks alike.
inline int sign_context(int left, int above) { return left + 3 * above; }
static_assert(SIGN_CONTEXTS == 1 + SIGN_NEGATIVE + 3 * SIGN_NEGATIVE, "the contexts of the sign codes");

// Models, working arrays and the contexts they give.
struct InnerState {
    const int c;
    const int w;
    const int blocks;
    const std::uint8_t* const segments;  // row of segment_table for the component's k
    SymbolModel length;
    BinaryModel residual;
    BinaryModel sign_model;
    // Their nodes by index: every decision pushes a whole context tuple.
    BinaryModel::Counts* const residual_pairs;
    const int residual_bits;
    BinaryModel::Counts* const sign_nodes;
    std::vector<std::uint8_t> remaining;
    std::vector<std::uint16_t> magnitude;
    // w zeros, then a sign per block: the row above the first one reads 0.
    std::vector<std::uint8_t> sign_rows;
    std::uint8_t* const sign;
    // Blocks with non-zero values left, in raster order: the only ones a
    // position visits. Entries are block | INTERIOR | HAS_LEFT.
    std::vector<std::uint32_t> active;
    std::size_t active_count = 0;
    // The encoder's contexts of every block, worked out ahead for a position
    // (see encode_position_ahead): the length of the neighbours' average and
    // the sign context.
    std::vector<std::uint8_t> lengths_ahead;
    std::vector<std::uint8_t> signs_ahead;
    // By the count of values a block has left: its segment, and the residual
    // nodes of that segment by bit position.
    struct Row {
        BinaryModel::Counts* residual;
        int segment;
    };
    Row rows[MAX_INNER_COUNT + 1];

    InnerState(const ImageState& image, int component, int k)
        : c(component),
          w(image.components[component].block_columns),
          blocks(image.components[component].block_count),
          segments(segment_table[k]),
          length(LENGTH_SYMBOLS, std::max(k, LENGTH_SYMBOLS), 2),
          residual(std::max(k, 16), 2),
          sign_model(SIGN_CONTEXTS, 1),
          residual_pairs(table_of(residual)),
          residual_bits(residual.context_bits()),
          sign_nodes(table_of(sign_model)),
          remaining(image.nonzero_inner[component].begin(), image.nonzero_inner[component].end()),
          magnitude(blocks),
          sign_rows(static_cast<std::size_t>(blocks) + static_cast<std::size_t>(w)),
          sign(sign_rows.data() + w),
          active(blocks) {
        if (static_cast<std::uint32_t>(blocks) > BLOCK_BITS) throw std::length_error("too many blocks");
        require_pairs(length);
        for (int n = 0; n <= MAX_INNER_COUNT; ++n)
            rows[n] = {residual_pairs + (segments[n] << residual_bits), segments[n]};
        for (int b = 0, r = 0, g = 0; b < blocks; ++b) {
            if (remaining[b] != 0) {
                active[active_count++] = static_cast<std::uint32_t>(b) |
                                         (interior_block(r, g, w) ? INTERIOR : 0) | (g >= 1 ? HAS_LEFT : 0);
            }
            if (++g == w) g = 0, ++r;
        }
    }
    // Pushes the length contexts of the block of `entry` and returns its
    // row. The position limits the lengths.
    const Row& push_length_contexts(std::uint32_t entry, int b) {
        const Row& row = rows[remaining[b]];
        int average;
        if (entry & INTERIOR) {
            average = interior_average_small(magnitude.data(), b, w);
        } else {
            const int r = b / w, g = b % w;  // the grid's edges: few blocks
            average = neighbour_average(magnitude.data(), b, r, g, w - g - 1);
        }
        // The average is never above the largest magnitude (10 bits long), and the segment is below k.
        length.set_pair(bit_length(static_cast<std::uint32_t>(average)), row.segment);
        return row;
    }
    BinaryModel::Counts& sign_node(std::uint32_t entry, int b) const {
        // Without a branch: block b - 1 lies on the row above when b has none on its left.
        const int left = sign[b - 1] & -static_cast<int>((entry & HAS_LEFT) != 0);
        const int above = sign[b - w];
        return sign_nodes[sign_context(left, above)];
    }
    void record(int b, int m, bool negative) {
        magnitude[b] = static_cast<std::uint16_t>(m);
        sign[b] = negative ? SIGN_NEGATIVE : SIGN_POSITIVE;  // sign_code of the value
        --remaining[b];
    }
    // Works out lengths_ahead and signs_ahead from the position's plane.
    void contexts_ahead(const std::int16_t* plane);
    // Halves the statistics; then, unless the position was worked out ahead
    // (which recorded nothing and dropped its finished blocks as it coded),
    // clears what the position wrote into magnitude and sign (only active
    // blocks were written) and drops the blocks that have nothing left.
    void end_position(bool ahead) {
        length.halve_counts();
        residual.halve_counts();
        sign_model.halve_counts();
        if (ahead) return;
        // Plain pointers: the byte stores could alias the vectors' own, which
        // would then be loaded again for every block.
        std::uint32_t* const list = active.data();
        std::uint16_t* const magnitudes = magnitude.data();
        std::uint8_t* const signs = sign;
        const std::uint8_t* const left = remaining.data();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < active_count; ++i) {
            const std::uint32_t entry = list[i];
            const std::uint32_t b = entry & BLOCK_BITS;
            magnitudes[b] = 0;
            signs[b] = 0;
            list[kept] = entry;  // kept only if something is left: no branch
            kept += left[b] != 0;
        }
        active_count = kept;
    }
};

// What sign_node gives for every block, from the plane: the blocks coded
// before b hold their values, and a block not visited holds 0 at the position.
TESSARY_INLINE_BODY void sign_contexts_of_plane(const std::int16_t* __restrict plane, int w, int blocks,
                                                std::uint8_t* __restrict contexts) {
    for (int b = 0; b < std::min(w, blocks); ++b)
        contexts[b] = static_cast<std::uint8_t>(sign_context(b >= 1 ? sign_code(plane[b - 1]) : 0, 0));
    int b = w;
#if defined(__GNUC__) && !defined(TESSARY_PORTABLE)
    // Sixteen blocks at a time in 16-bit lanes, where the comparisons' masks
    // of -1 add up to minus the context (the compiler's own vectorization
    // widens to 32 bits).
    using Lanes = std::int16_t __attribute__((vector_size(32)));
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    for (; b + 16 <= blocks; b += 16) {
        Lanes left, above;
        std::memcpy(&left, plane + b - 1, sizeof left);
        std::memcpy(&above, plane + b - w, sizeof above);
        static_assert(SIGN_POSITIVE == 1 && SIGN_NEGATIVE == 2, "the lanes' sign codes");
        const Lanes left_code = (left > 0) + (left < 0) + (left < 0);  // -sign_code
        const Lanes above_code = (above > 0) + (above < 0) + (above < 0);
        // -sign_context
        const Bytes out = __builtin_convertvector(-(left_code + above_code + above_code + above_code), Bytes);
        std::memcpy(contexts + b, &out, sizeof out);
    }
#endif
    for (; b < blocks; ++b)  // the first column is put right below
        contexts[b] =
            static_cast<std::uint8_t>(sign_context(sign_code(plane[b - 1]), sign_code(plane[b - w])));
    for (int b = w; b < blocks; b += w)
        contexts[b] = static_cast<std::uint8_t>(sign_context(0, sign_code(plane[b - w])));
}

TESSARY_PLANE_PASS void contexts_of_plane(const std::int16_t* plane, int w, int blocks, std::uint8_t* lengths,
                                          std::uint8_t* signs) {
    lengths_of_plane<INNER_VALUE_BITS, std::uint16_t>(plane, w, blocks, lengths);
    sign_contexts_of_plane(plane, w, blocks, signs);
}

// Whether contexts[b] is the sign context sign_node gives, block by block.
[[maybe_unused]] bool signs_are_contexts(const std::int16_t* plane, int w, int blocks,
                                         const std::uint8_t* contexts) {
    for (int b = 0; b < blocks; ++b) {
        const int left = b % w != 0 ? sign_code(plane[b - 1]) : 0;
        const int above = b >= w ? sign_code(plane[b - w]) : 0;
        if (contexts[b] != sign_context(left, above)) return false;
    }
    return true;
}

void InnerState::contexts_ahead(const std::int16_t* plane) {
    lengths_ahead.resize(static_cast<std::size_t>(blocks));
    signs_ahead.resize(static_cast<std::size_t>(blocks));
    contexts_of_plane(plane, w, blocks, lengths_ahead.data(), signs_ahead.data());
    assert(lengths_are_averages(plane, w, blocks, lengths_ahead.data()));
    assert(signs_are_contexts(plane, w, blocks, signs_ahead.data()));
}

// Natural row and column of zigzag position z, and whether it is inner.
bool inner_position(int z, int& y, int& x) {
    y = ZIGZAG_TO_NATURAL[z] >> 3;
    x = ZIGZAG_TO_NATURAL[z] & 7;
    return y >= 1 && x >= 1;
}

int max_length_at(const ImageState& image, int c, int z) {
    const std::uint16_t* q = image.components[c].quant_table;
    return bit_length(static_cast<std::uint32_t>(max_value_for(z, q ? q[z] : 0)));
}

// Raises max_x[b] and max_y[b] to x and y for every non-zero value of the
// position's plane: what the compressor counts beside the non-zero counts,
// and what the edge count decoder needs next. A pass over the whole plane,
// which the compiler vectorizes, once the position is decoded.
TESSARY_PLANE_PASS void raise_maxima(const std::int16_t* __restrict plane, int blocks, int x, int y,
                                     std::uint8_t* __restrict max_x, std::uint8_t* __restrict max_y) {
    for (int b = 0; b < blocks; ++b) {
        const auto nonzero = static_cast<std::uint8_t>(-static_cast<int>(plane[b] != 0));
        const std::uint8_t mx = max_x[b], my = max_y[b];
        const auto nx = static_cast<std::uint8_t>(x & nonzero), ny = static_cast<std::uint8_t>(y & nonzero);
        max_x[b] = mx > nx ? mx : nx;
        max_y[b] = my > ny ? my : ny;
    }
}

// The encoder knows every value of the position ahead (those of the blocks
// coded before b give magnitude and sign, the others are 0 and never read;
// the range check keeps them within 1020), so where many blocks are visited
// it works out every block's contexts at once and records nothing.
template <Direction D>
TESSARY_INLINE_BODY void encode_position_ahead(SegmentCoder<D>& io, InnerState& s, const std::int16_t* plane,
                                               int max_length) {
    s.contexts_ahead(plane);
    // Plain pointers, in registers: the models' stores could alias s.
    BinaryModel::Counts* const sign_nodes = s.sign_nodes;
    const std::uint8_t* const lengths = s.lengths_ahead.data();
    const std::uint8_t* const signs = s.signs_ahead.data();
    std::uint32_t* const active = s.active.data();
    std::uint8_t* const remaining = s.remaining.data();
    const InnerState::Row* const rows = s.rows;
    const int bits = s.length.context_bits();
    const std::size_t count = s.active_count;
    std::size_t kept = 0;  // the blocks with something left, dropped here rather than in end_position
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t entry = active[i];
        const auto b = static_cast<int>(entry & BLOCK_BITS);
        const int left = remaining[b];
        const InnerState::Row& row = rows[left];
        int v = plane[b];
        const int now_left = left - (v != 0);
        remaining[b] = static_cast<std::uint8_t>(now_left);
        active[kept] = entry;
        kept += now_left != 0;
        s.length.set_context_index(SymbolModel::pair_index(lengths[b], row.segment, bits));
        BinaryModel::Counts* const residual = row.residual;
        BinaryModel::Counts& sign = sign_nodes[signs[b]];
        code_value(
            io, s.length, max_length, v, [&](int, int p, int) -> BinaryModel::Counts& { return residual[p]; },
            [&]() -> BinaryModel::Counts& { return sign; });
    }
    s.active_count = kept;
}

// The decoder also raises the maxima of the non-zero values (raise_maxima).
// `ahead`: an encoder's position worked out ahead (encode_position_ahead).
// @return false on corrupt data.
template <Direction D>
TESSARY_INLINE_BODY bool code_position(ImageOf<D>& image, CoderOf<D>& coder, InnerState& s, int z, int y,
                                       int x, std::uint8_t* max_x, std::uint8_t* max_y, bool ahead) {
    // The coder's state is taken for one position only: between positions
    // it stays in memory, where the calls made there cannot claim registers
    // for it.
    SegmentCoder<D> io(coder);
    const int max_length = max_length_at(image, s.c, z);
    const PlaneOf<D> plane = image.coefficients[s.c].planes[z].data();
    s.length.limit_symbols(max_length);
    if constexpr (encodes(D)) {
        if (ahead) {
            encode_position_ahead(io, s, plane, max_length);
            return true;
        }
    }
    for (std::size_t i = 0; i < s.active_count; ++i) {
        const std::uint32_t entry = s.active[i];
        const int b = static_cast<int>(entry & BLOCK_BITS);
        BinaryModel::Counts* const residual = s.push_length_contexts(entry, b).residual;
        int v = encodes(D) ? plane[b] : 0;
        const bool coded = code_value(
            io, s.length, max_length, v, [&](int, int p, int) -> BinaryModel::Counts& { return residual[p]; },
            [&]() -> BinaryModel::Counts& { return s.sign_node(entry, b); });
        if (!coded) return false;
        if (v != 0) s.record(b, v < 0 ? -v : v, v < 0);
        if constexpr (D == Direction::decode) {
            plane[b] = static_cast<std::int16_t>(v);
        }
    }
    if constexpr (D == Direction::decode) raise_maxima(plane, s.blocks, x, y, max_x, max_y);
    // Once per position: corrupt data still decodes to lengths within the
    // maximum, so the rest of the position costs only time.
    return !io.corrupt();
}

template <Direction D>
TESSARY_INLINE_BODY bool code_inner(const SegmentParts& parts, CoderOf<D>& coder, int c) {
    ImageOf<D>& image = parts.image;
    const int k = parts.settings.segment_count[c];
    if (!segment_count_valid(k)) return fail<Message::segment_count_out_of_range>(parts.report, k);
    InnerState s(image, c, k);
    std::uint8_t* max_x = nullptr;
    std::uint8_t* max_y = nullptr;
    if constexpr (D == Direction::decode) {
        max_x = image.inner_max_x[c].data();
        max_y = image.inner_max_y[c].data();
        std::fill_n(max_x, s.blocks, 0);
        std::fill_n(max_y, s.blocks, 0);
    }
    const std::uint8_t* order = image.scan_order[c].data();
    for (int i = 1; i < 64; ++i) {
        int y, x;
        if (!inner_position(order[i], y, x)) continue;
        const bool ahead = encodes(D) && worth_ahead(s.active_count, s.blocks);
        if (!code_position<D>(image, coder, s, order[i], y, x, max_x, max_y, ahead))
            return corrupt_data(parts.report);
        s.end_position(ahead);
    }
    return true;
}

}  // namespace

TESSARY_DISPATCH bool encode_inner_coefficients(const SegmentParts& parts, ArithmeticEncoder& coder,
                                                int component) {
    return code_inner<Direction::encode>(parts, coder, component);
}

TESSARY_DISPATCH bool decode_inner_coefficients(const SegmentParts& parts, ArithmeticDecoder& coder,
                                                int component) {
    return code_inner<Direction::decode>(parts, coder, component);
}

}  // namespace tessary
