// Weighted average of a per-block array over the already coded neighbours of
// a block; the context of the coefficient length models.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/dispatch.h"  // the passes are inlined into each compiled version of the segments
#include "common/bit_length.h"

namespace tessary {

// Weights of the six neighbours: two above, above left, above, above right,
// two left, left.
constexpr int WEIGHT_TWO_ABOVE = 7;
constexpr int WEIGHT_ABOVE_LEFT = 6;
constexpr int WEIGHT_ABOVE = 11;
constexpr int WEIGHT_ABOVE_RIGHT = 8;
constexpr int WEIGHT_TWO_LEFT = 9;
constexpr int WEIGHT_LEFT = 13;
constexpr int WEIGHT_ALL =
    WEIGHT_TWO_ABOVE + WEIGHT_ABOVE_LEFT + WEIGHT_ABOVE + WEIGHT_ABOVE_RIGHT + WEIGHT_TWO_LEFT + WEIGHT_LEFT;
static_assert(WEIGHT_ALL == 54, "the six weights");

// The neighbours of an interior block (interior_block) and their weights, in
// one order: every average, of one block or of a whole plane, takes them
// from here.
constexpr int NEIGHBOURS = 6;
constexpr int NEIGHBOUR_WEIGHTS[NEIGHBOURS] = {WEIGHT_TWO_ABOVE,   WEIGHT_ABOVE_LEFT, WEIGHT_ABOVE,
                                               WEIGHT_ABOVE_RIGHT, WEIGHT_TWO_LEFT,   WEIGHT_LEFT};
struct Neighbours {
    int at[NEIGHBOURS];
};
inline Neighbours interior_neighbours(int block, int w) {
    const int up = block - w;
    return {{up - w, up - 1, up, up + 1, block - 2, block - 1}};
}

// The weighted sum of value(n) over the interior neighbours n of `block`,
// in Sum. (The lanes' pass below sums sixteen blocks alike.)
template <class Sum, class Value>
TESSARY_INLINE_BODY Sum interior_sum(Value&& value, int block, int w) {
    const Neighbours n = interior_neighbours(block, w);
    Sum sum = 0;
    for (int i = 0; i < NEIGHBOURS; ++i) sum += NEIGHBOUR_WEIGHTS[i] * value(n.at[i]);
    return sum;
}

// The average of a weighted sum over all six neighbours, rounded. (An
// unsigned sum divides in fewer steps.)
template <class Sum>
inline Sum rounded_average(Sum sum) {
    return (sum + WEIGHT_ALL / 2) / WEIGHT_ALL;
}

// The least weighted sum over all six neighbours whose rounded_average is j +
// 1 bits long or longer.
constexpr int average_length_bound(int j) { return (WEIGHT_ALL << j) - WEIGHT_ALL / 2; }

// Grid row of the blocks a coder visits in increasing order, found without
// a division per block.
struct GridWalk {
    const int w;  // blocks per row, >= 1
    int row = 0;
    int row_start = 0;
    explicit GridWalk(int columns) : w(columns) {}
    // REQUIRES: b no smaller than at the previous call.
    void move_to(int b) {
        while (b - row_start >= w) {
            row_start += w;
            ++row;
        }
    }
    int column(int b) const { return b - row_start; }
};

// REQUIRES: block = grid_row * w + grid_column with w = grid_column +
// columns_right + 1, and `values` (a pointer, or anything indexed alike)
// holds the blocks before `block`.
// @return (S + W/2) / W over the neighbours inside the grid (S the weighted
// sum, W the sum of their weights), 0 when there is none. Never above the
// largest value averaged.
template <class Values>
inline int neighbour_average(const Values& values, int block, int grid_row, int grid_column,
                             int columns_right) {
    const int w = grid_column + columns_right + 1;
    const int up = block - w;
    if (grid_row >= 2 && grid_column >= 2 && columns_right >= 1) {  // the common, interior case
        const auto value = [&values](int n) -> int { return values[n]; };
        return rounded_average(interior_sum<int>(value, block, w));
    }
    int s = 0;
    int weights = 0;
    if (grid_row >= 1) {
        s += WEIGHT_ABOVE * values[up];
        weights += WEIGHT_ABOVE;
        if (grid_row >= 2) {
            s += WEIGHT_TWO_ABOVE * values[up - w];
            weights += WEIGHT_TWO_ABOVE;
        }
        if (grid_column >= 1) {
            s += WEIGHT_ABOVE_LEFT * values[up - 1];
            weights += WEIGHT_ABOVE_LEFT;
        }
        if (columns_right >= 1) {
            s += WEIGHT_ABOVE_RIGHT * values[up + 1];
            weights += WEIGHT_ABOVE_RIGHT;
        }
    }
    if (grid_column >= 1) {
        s += WEIGHT_LEFT * values[block - 1];
        weights += WEIGHT_LEFT;
        if (grid_column >= 2) {
            s += WEIGHT_TWO_LEFT * values[block - 2];
            weights += WEIGHT_TWO_LEFT;
        }
    }
    return weights ? (s + weights / 2) / weights : 0;
}

// neighbour_average of an interior block (two rows above it, two columns to
// its left and one to its right) for values below 2^11 (the coefficient
// magnitudes), whose three neighbours above take one multiplication:
// multiplied by weights packed in reverse, 16-bit lanes of values read side
// by side add up, weighted, in one lane, and no lane below it overflows into
// it. (The two on the left were just written, one at a time: read as one
// word, they would wait for both stores.)
inline int interior_average_small(const std::uint16_t* values, int block, int w) {
    const int up = block - w;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && !defined(TESSARY_PORTABLE)
    std::uint64_t above;  // above left, above, above right, and one more (w >= 4: before block)
    std::memcpy(&above, values + up - 1, sizeof above);
    constexpr std::uint64_t ABOVE_WEIGHTS =
        WEIGHT_ABOVE_RIGHT | std::uint64_t(WEIGHT_ABOVE) << 16 | std::uint64_t(WEIGHT_ABOVE_LEFT) << 32;
    const auto above_sum = static_cast<std::uint32_t>((above * ABOVE_WEIGHTS >> 32) & 0xFFFF);
#else
    const std::uint32_t above_sum = WEIGHT_ABOVE_LEFT * std::uint32_t(values[up - 1]) +
                                    WEIGHT_ABOVE * std::uint32_t(values[up]) +
                                    WEIGHT_ABOVE_RIGHT * std::uint32_t(values[up + 1]);
#endif
    const std::uint32_t s = WEIGHT_TWO_ABOVE * std::uint32_t(values[up - w]) + above_sum +
                            WEIGHT_TWO_LEFT * std::uint32_t(values[block - 2]) +
                            WEIGHT_LEFT * std::uint32_t(values[block - 1]);
    return static_cast<int>(rounded_average(s));
}

// |plane[b]|, for neighbour_average over a plane's values.
struct PlaneMagnitudes {
    const std::int16_t* plane;
    int operator[](int b) const { return plane[b] < 0 ? -plane[b] : plane[b]; }
};

// bit_length of rounded_average(S) for a weighted sum S of magnitudes below
// 2^BITS: the number of j with S >= average_length_bound(j), compared lane
// by lane.
template <int BITS, class Sum>
inline std::uint8_t length_of_average(Sum sum) {
    int n = 0;
    for (int j = 0; j < BITS; ++j) n += sum >= static_cast<Sum>(average_length_bound(j));
    return static_cast<std::uint8_t>(n);
}

// The bit lengths of the averages of interior blocks (interior_block) for
// every block from 2w on (those of blocks that are not interior are of no
// use), from the magnitudes of a plane of values below 2^BITS: what an
// encoder, which knows every value ahead, gets in one vectorized pass. Sum
// must hold 54 * 2^BITS: 16 bits do for the inner coefficients' 1020.
// `from`: the first block worked out, if later than 2w.
template <int BITS, class Sum>
TESSARY_INLINE_BODY void interior_lengths_of_plane(const std::int16_t* __restrict plane, int w, int blocks,
                                                   std::uint8_t* __restrict lengths, int from = 0) {
    static_assert(WEIGHT_ALL * (std::uint64_t(1) << BITS) <= std::uint64_t(Sum(~Sum(0))) + 1, "sums fit");
    const auto at = [plane](int b) {
        const int v = plane[b];
        return static_cast<Sum>(v < 0 ? -v : v);
    };
    for (int b = std::max(from, 2 * w); b < blocks; ++b)
        lengths[b] = length_of_average<BITS>(interior_sum<Sum>(at, b, w));
}

#if defined(__GNUC__) && !defined(TESSARY_PORTABLE)
// interior_lengths_of_plane for 16-bit sums, sixteen blocks at a time in
// 16-bit lanes: the compiler's own vectorization turns every comparison's
// truth into a byte and adds bytes. Here the sum's top bit is flipped, so
// that the unsigned comparisons are signed ones, and each comparison's mask
// of -1 is subtracted as it is.
template <int BITS>
TESSARY_INLINE_BODY void interior_lengths_of_plane_16(const std::int16_t* __restrict plane, int w, int blocks,
                                                      std::uint8_t* __restrict lengths) {
    static_assert(WEIGHT_ALL * (1 << BITS) <= 65536, "sums fit");
    using Lanes = std::int16_t __attribute__((vector_size(32)));
    using Sums = std::uint16_t __attribute__((vector_size(32)));  // wrap, unlike signed lanes
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    constexpr int LANES = 16;
    // The weights, and the bounds less one, flipped: hidden from the
    // compiler, which would multiply by a known weight in several shifts and
    // additions, and turn `>` of a known bound back into `>=` and that into
    // two steps.
    Sums weight[NEIGHBOURS];
    Lanes below[BITS];
    for (int i = 0; i < NEIGHBOURS; ++i)
        weight[i] = Sums{} + static_cast<std::uint16_t>(NEIGHBOUR_WEIGHTS[i]);
    for (int j = 0; j < BITS; ++j) {
        // Named first: with -fsanitize=shift, GCC sees the int, not the cast.
        const std::int16_t bound = static_cast<std::int16_t>((average_length_bound(j) - 1) ^ 0x8000);
        below[j] = Lanes{} + bound;
    }
    __asm__("" : "+m"(weight), "+m"(below));
    int b = 2 * w;
    for (; b + LANES <= blocks; b += LANES) {
        const Neighbours at = interior_neighbours(b, w);
        Sums sum = {};
        for (int i = 0; i < NEIGHBOURS; ++i) {
            Lanes v;
            std::memcpy(&v, plane + at.at[i], sizeof v);
            sum += weight[i] * reinterpret_cast<Sums>(v < 0 ? -v : v);  // the values are within 1020
        }
        const auto flipped = reinterpret_cast<Lanes>(sum ^ static_cast<std::uint16_t>(0x8000));
        Lanes n = {};
        for (int j = 0; j < BITS; ++j)
            n -= flipped > below[j];  // a mask of -1 where the sum reaches the bound
        const Bytes out = __builtin_convertvector(n, Bytes);
        std::memcpy(lengths + b, &out, sizeof out);
    }
    interior_lengths_of_plane<BITS, std::uint16_t>(plane, w, blocks, lengths, b);
}
#else
template <int BITS>
void interior_lengths_of_plane_16(const std::int16_t* plane, int w, int blocks, std::uint8_t* lengths) {
    interior_lengths_of_plane<BITS, std::uint16_t>(plane, w, blocks, lengths);
}
#endif

// Whether block b at (grid_row, grid_column) of a grid w blocks wide is
// interior, as interior_average_small needs.
inline bool interior_block(int grid_row, int grid_column, int w) {
    return grid_row >= 2 && grid_column >= 2 && grid_column + 2 <= w;
}

// The bit lengths of the averages of every block (neighbour_average), from
// a plane of values below 2^BITS: interior_lengths_of_plane, and the few
// blocks on the grid's edges one at a time.
template <int BITS, class Sum>
TESSARY_INLINE_BODY void lengths_of_plane(const std::int16_t* plane, int w, int blocks,
                                          std::uint8_t* lengths) {
    if constexpr (sizeof(Sum) == 2) {
        interior_lengths_of_plane_16<BITS>(plane, w, blocks, lengths);
    } else {
        interior_lengths_of_plane<BITS, Sum>(plane, w, blocks, lengths);
    }
    const PlaneMagnitudes magnitudes{plane};
    const auto edge = [&](int b) {
        const int r = b / w, g = b % w;
        const int average = neighbour_average(magnitudes, b, r, g, w - g - 1);
        lengths[b] = static_cast<std::uint8_t>(bit_length(static_cast<std::uint32_t>(average)));
    };
    // The first two rows, and the two first and the last column of the others.
    for (int b = 0; b < std::min(2 * w, blocks); ++b) edge(b);
    for (int row = 2 * w; row < blocks; row += w) {
        for (int g = 0; g < w; g = g < 1 ? g + 1 : std::max(g + 1, w - 1)) {
            if (!interior_block(2, g, w)) edge(row + g);
        }
    }
}

// Whether lengths[b] is the bit length of neighbour_average, block by block,
// for every block of the plane: the encoders' passes over whole planes are
// checked against the one-block function wherever assertions are on.
inline bool lengths_are_averages(const std::int16_t* plane, int w, int blocks, const std::uint8_t* lengths) {
    const PlaneMagnitudes magnitudes{plane};
    GridWalk grid(w);
    for (int b = 0; b < blocks; ++b) {
        grid.move_to(b);
        const int g = grid.column(b);
        const int average = neighbour_average(magnitudes, b, grid.row, g, w - g - 1);
        if (lengths[b] != bit_length(static_cast<std::uint32_t>(average))) return false;
    }
    return true;
}

}  // namespace tessary
