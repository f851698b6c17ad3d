// The tables, context functions and symbol sequences of the segment coders.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "analysis/zero_distribution.h"
#include "codec/jpeg_steps.h"
#include "coder/binary_model.h"
#include "coder/symbol_model.h"
#include "common/bit_length.h"
#include "format/edge_prediction.h"
#include "format/neighbour_average.h"
#include "format/segment_coding.h"
#include "format/segment_table.h"
#include "streams/reader.h"
#include "streams/writer.h"
#include "test_segments_image.h"

namespace segments_test {
namespace {

using namespace tessary;

// The starts pin down a whole row: the segment of a count n is the number of starts that are at
// most n. With k = 3 and starts 1 and 7, count 0 gives segment 0, counts 1 to 6 give 1, and 7 to
// 49 give 2.
TEST(SegmentTable, RowsFollowTheSmallestCounts) {
    struct Row {
        int k;
        std::vector<int> starts;  // smallest count of segments 1..k-1
    };
    const std::vector<Row> rows = {
        {1, {}},
        {2, {1}},
        {3, {1, 7}},
        {7, {1, 2, 4, 7, 13, 26}},
        {10, {1, 2, 3, 4, 6, 9, 13, 21, 32}},
        {29, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
              15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 28, 32, 37, 43}},
        {45, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
              23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 45}},
    };
    for (const Row& row : rows) {
        int segment = 0;
        for (int n = 0; n <= 49; ++n) {
            // At most one start is passed per count, so the starts of a row must ascend without
            // repeats.
            if (segment < static_cast<int>(row.starts.size()) && row.starts[segment] == n) ++segment;
            EXPECT_EQ(segment_table[row.k][n], segment) << "k " << row.k << " n " << n;
        }
    }
    // With 49 segments for the 50 counts 0 to 49, just one pair shares a segment: 48 and 49 both
    // fall in segment 48.
    for (int n = 1; n <= 49; ++n) EXPECT_EQ(segment_table[49][n], n == 49 ? 48 : n);
}

// The expected values follow from the weights left 13, above 11, two left 9, above right 8, two
// above 7 and above left 6. The divisor is the weight of the neighbours that exist, so a border
// does not pull the average down. In the interior case the products add up to 20700, and 20700 /
// 54 rounds to 383.
TEST(NeighbourAverage, WeightsAndBorders) {
    struct Case {
        const char* what;
        int rows, columns, block;
        std::vector<std::pair<int, int>> values;  // block, value; the others are 0
        int expected;
    };
    // In the half case, 11 * 9 / (13 + 9) = 4.5 becomes 5. In the last column case, the index of
    // an above right neighbour would be 9 - 5 + 1 = 5, which is the start of block 9's own row;
    // the 1000 stored there would show if it were counted.
    const std::vector<Case> cases = {
        {"block 0 has no neighbour", 3, 5, 0, {{1, 500}}, 0},
        {"first row, left only", 3, 5, 1, {{0, 7}}, 7},
        {"first row, left 13 and two left 9", 3, 5, 2, {{1, 10}, {0, 20}}, 14},
        {"half rounds up", 3, 5, 2, {{0, 11}}, 5},
        {"first column: above 11 and above right 8", 3, 5, 5, {{0, 19}, {1, 0}}, 11},
        {"last column has no above right", 3, 5, 9, {{4, 39}, {5, 1000}}, 11},
        {"one column: above 11 and two above 7", 3, 1, 2, {{1, 0}, {0, 18}}, 7},
        {"interior: all six", 3, 5, 12, {{2, 100}, {6, 200}, {7, 300}, {8, 400}, {10, 500}, {11, 600}}, 383},
        {"one column, second row: above only", 3, 1, 1, {{0, 18}}, 18},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> values(c.rows * c.columns, 0);
        for (const auto& [b, v] : c.values) values[b] = static_cast<std::uint16_t>(v);
        const int r = c.block / c.columns, g = c.block % c.columns;
        EXPECT_EQ(neighbour_average(values.data(), c.block, r, g, c.columns - g - 1), c.expected) << c.what;
        if (interior_block(r, g, c.columns))
            EXPECT_EQ(interior_average_small(values.data(), c.block, c.columns), c.expected) << c.what;
    }
}

// The interior's packed sums must match the plain ones up to the largest
// magnitudes, with every neighbour at its own value.
TEST(NeighbourAverage, SmallValuesMatchThePlainSums) {
    const int rows = 6, columns = 7;
    std::vector<std::uint16_t> values(rows * columns);
    std::uint32_t seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        for (std::uint16_t& v : values) {
            seed = seed * 1103515245u + 12345u;
            const std::uint32_t pick = seed >> 16;
            // Every fourth round stays within 2044 to 2047, the others spread over 0 to 2047. At
            // the top the weighted sum is 54 * 2047 = 110538, more than 16 bits hold, so a packed
            // sum that spills over would be noticed.
            v = static_cast<std::uint16_t>(round % 4 == 0 ? 2047 - (pick & 3) : pick & 2047);
        }
        for (int block = 0; block < rows * columns; ++block) {
            const int r = block / columns, g = block % columns;
            if (!interior_block(r, g, columns)) continue;
            ASSERT_EQ(interior_average_small(values.data(), block, columns),
                      neighbour_average(values.data(), block, r, g, columns - g - 1))
                << "round " << round << " block " << block;
        }
    }
}

// The segments code with nodes found by index where they push whole
// context tuples: the bytes must be those of pushing the tuples, and decode
// back through the same nodes.
TEST(ContextsByIndex, PairTableNodesCodeAsPushedContexts) {
    struct Case {
        int contexts, order;
        bool table;
    };
    // The cases lie on both sides of the limits: 64 contexts have a table and 65 have none, nor do
    // orders 0 and 3. Those without a table end after that check.
    const std::vector<Case> cases = {{16, 2, true},  {64, 2, true},  {11, 2, true}, {9, 1, true},
                                     {65, 2, false}, {16, 3, false}, {4, 0, false}};
    for (const Case& c : cases) {
        BinaryModel probe(c.contexts, c.order);
        ASSERT_EQ(probe.pair_table() != nullptr, c.table) << c.contexts << " contexts, order " << c.order;
        if (!c.table) continue;
        // The contexts and bits depend on i alone, so the three passes below see the same
        // sequence. For i = 7 and 16 contexts the pair is (4, 5): 35 + 1 leaves 4 and 21 leaves 5.
        const auto pair_at = [&](int i) {
            return std::pair<int, int>{(i * 5 + i / 7) % c.contexts, (i * 3) % c.contexts};
        };
        const auto bit_at = [](int i) { return (i * 7 + i / 3) % 3 == 0; };
        // For order 2 the first context takes the high bits and the second the low context_bits()
        // bits. Order 1 has a single context, so b is dropped, as it is in the pushing pass.
        const auto index = [&](const BinaryModel& m, int i) {
            const auto [a, b] = pair_at(i);
            return c.order == 2 ? a << m.context_bits() | b : a;
        };
        Writer pushed_out;
        {
            BinaryModel m(c.contexts, c.order);
            ArithmeticEncoder coder(pushed_out);
            for (int i = 0; i < 600; ++i) {
                const auto [a, b] = pair_at(i);
                if (c.order == 2)
                    m.shift_contexts(a, b);
                else
                    m.shift_context(a);
                coder.encode_bit(m, bit_at(i));
                // Halving changes the counts that later bits are coded with, so it must come after
                // the same steps, 249 and 499, in all three passes.
                if (i % 250 == 249) m.halve_counts();
            }
            coder.finish();
        }
        Writer indexed_out;
        {
            BinaryModel m(c.contexts, c.order);
            ArithmeticEncoder coder(indexed_out);
            {
                SegmentCoder<Direction::encode> io(coder);
                for (int i = 0; i < 600; ++i) {
                    // No context is pushed in this pass; the node is picked straight from the
                    // table, which is asked of the model anew for each bit.
                    io.bit(m.pair_table()[index(m, i)], bit_at(i));
                    if (i % 250 == 249) m.halve_counts();
                }
            }
            coder.finish();
        }
        ASSERT_EQ(indexed_out.view(), pushed_out.view())
            << c.contexts << " contexts, order " << c.order;

        const std::vector<std::uint8_t> bytes = indexed_out.view();
        BinaryModel m(c.contexts, c.order);
        ArithmeticDecoder decoder(bytes.data(), bytes.size());
        {
            SegmentCoder<Direction::decode> io(decoder);
            for (int i = 0; i < 600; ++i) {
                // The 0 stands where the encoder passes the bit. When decoding, the bit comes back
                // as the result, so the expected value is not handed in.
                ASSERT_EQ(io.bit(m.pair_table()[index(m, i)], 0), bit_at(i) ? 1 : 0) << i;
                if (i % 250 == 249) m.halve_counts();
            }
        }
        EXPECT_TRUE(decoder.finish());
    }
}

// Two fresh models code the same symbols and differ only in how their contexts are set. The pushes
// serve as the reference; there is no separate expected body.
TEST(ContextsByIndex, SetContextsActsAsAPairOfPushes) {
    struct Case {
        int symbols, contexts, order;
    };
    // Order 2 by tables, small and large alphabets; then models where it
    // falls back to the pushes (order 3, a tree).
    const std::vector<Case> cases = {{11, 16, 2}, {11, 49, 2}, {11, 11, 2},
                                     {40, 20, 2}, {11, 16, 3}, {300, 400, 2}};
    for (const Case& c : cases) {
        const auto run = [&](bool set) {
            SymbolModel m(c.symbols, c.contexts, c.order);
            Writer out;
            {
                ArithmeticEncoder coder(out);
                for (int i = 0; i < 400; ++i) {
                    const int a = (i * 5 + i / 7) % c.contexts, b = (i * 3) % c.contexts;
                    if (set)
                        m.set_contexts(a, b);
                    else
                        m.shift_contexts(a, b);
                    coder.encode_symbol(m, (i * 7 + i / 5) % c.symbols);
                }
                coder.finish();
            }
            return out.view();
        };
        EXPECT_EQ(run(true), run(false))
            << c.symbols << " symbols, " << c.contexts << " contexts, order " << c.order;
    }
}

// An encoder's lengths worked out ahead from a plane are those of the
// averages of the magnitudes, on every block of grids of every width, up to
// the largest values (the inner coefficients' 1020 in 16-bit sums, the DC
// residuals' 2047 in 32-bit ones), with either sign and at every bit
// length's edges.
template <int BITS, class Sum>
void expect_plane_lengths_of_averages(int largest) {
    std::uint32_t seed = 2024;
    // Narrow grids for the edges, wider ones for the passes of many blocks at once.
    for (int columns : {1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 40}) {
        const int rows = 7, blocks = rows * columns;
        std::vector<std::int16_t> plane(blocks);
        std::vector<std::uint16_t> magnitudes(blocks);
        std::vector<std::uint8_t> lengths(blocks);
        // The edge is a power of two less 0, 1 or 2. With BITS = 10, round 69 gives 8 and round
        // 113 gives 7, the two sides of the step between lengths 4 and 3.
        for (int round = 0; round < 300; ++round) {
            // Rounds of one value put the averages on the edges of the lengths.
            const int edge = (1 << (round % (BITS + 1))) - round / (BITS + 1) % 3;
            for (int b = 0; b < blocks; ++b) {
                seed = seed * 1103515245u + 12345u;
                int v =
                    round % 5 == 0 ? largest : static_cast<int>((seed >> 12) % (2 * largest + 1)) - largest;
                // This overrides the choice above: round 5 uses its edge, not the largest value.
                // The clamp is needed because 1 - 2 is negative and, for BITS = 10, 1024 exceeds
                // 1020. In a grid of one magnitude the average is that magnitude wherever a
                // neighbour exists.
                if (round % 4 == 1) v = std::min(std::max(edge, 0), largest);
                // The plane carries signs while neighbour_average() gets absolute values, so
                // lengths_of_plane() has to drop the signs itself.
                plane[b] = static_cast<std::int16_t>((seed >> 8) & 1 ? v : -v);
                magnitudes[b] = static_cast<std::uint16_t>(plane[b] < 0 ? -plane[b] : plane[b]);
            }
            lengths_of_plane<BITS, Sum>(plane.data(), columns, blocks, lengths.data());
            for (int b = 0; b < blocks; ++b) {
                const int r = b / columns, g = b % columns;
                const int average = neighbour_average(magnitudes.data(), b, r, g, columns - g - 1);
                ASSERT_EQ(lengths[b], bit_length(static_cast<std::uint32_t>(average)))
                    << columns << " columns, round " << round << " block " << b << " average " << average;
            }
        }
    }
    // The grids reach only some sums, so here every sum of a block with all its neighbours is
    // tried. Adding 27 before dividing by 54 rounds halves up: 404 gives 7 with length 3, and 405
    // gives 8 with length 4.
    for (int sum = 0; sum <= WEIGHT_ALL * largest; ++sum) {
        ASSERT_EQ(length_of_average<BITS>(static_cast<Sum>(sum)),
                  bit_length(static_cast<std::uint32_t>((sum + WEIGHT_ALL / 2) / WEIGHT_ALL)))
            << "sum " << sum;
    }
}

// BITS is the length of the largest value, and Sum must hold 54 times that value: 54 * 1020 =
// 55080 still fits 16 bits, while 54 * 2047 = 110538 does not.
TEST(NeighbourAverage, PlaneLengthsAreThoseOfTheAverages) {
    expect_plane_lengths_of_averages<10, std::uint16_t>(1020);
    expect_plane_lengths_of_averages<11, std::uint32_t>(2047);
}

// The vectorizable corrections must be those of one boundary at a time:
// extreme sums, exact multiples and halves, every quantizer size.
TEST(EdgePrediction, CorrectionsAtOnceMatchOneAtATime) {
    std::vector<std::int32_t> divisors = {0, 8192, 16384, 8192 * 3, 11363, 2260, 4433 * 255, 8192 * 65535};
    std::vector<std::uint32_t> boundaries = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu};
    std::uint32_t seed = 987654321;
    for (int i = 0; i < 4000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        boundaries.push_back(seed);
    }
    for (std::int32_t w0 : divisors) {
        // Each divisor works on its own copy, so the steps added for one do not pile up in the
        // next.
        std::vector<std::uint32_t> sums = boundaries;
        // Sums at and around every half step of this divisor.
        for (std::int64_t k = -40; w0 != 0 && k <= 40; ++k) {
            // k has 64 bits because 40 halves of the largest divisor come to more than 10 thousand
            // million. The cast then keeps the low 32 bits, the wrapping that both functions must
            // treat alike. A divisor of 0 has no steps and skips this loop.
            for (int d = -1; d <= 1; ++d) sums.push_back(static_cast<std::uint32_t>(k * (w0 / 2) + d));
        }
        std::vector<std::int32_t> out(sums.size());
        boundary_corrections(sums.data(), sums.size(), w0, out.data());
        for (std::size_t i = 0; i < sums.size(); ++i)
            ASSERT_EQ(out[i], boundary_correction(sums[i], w0)) << "w0 " << w0 << " boundary " << sums[i];
    }
}

// The result is the neighbour plus -T / W0, rounded and then held within plus or minus max_value.
// With u = -T and h = W0 / 2, h is added to a positive u or subtracted from a negative one before
// a truncating division: T = -24576 gives (24576 + 8192) / 16384 = 2.
TEST(EdgePrediction, RoundsHalfAwayFromZeroInWrappingArithmetic) {
    struct Case {
        std::int32_t boundary;  // T
        int neighbour, w0, max_value, expected;
    };
    // The clamp comes after the neighbour is added: 50 + 10 = 60 is cut to 59. In the last two
    // cases max_value is large enough not to hide the wrapped result: INT32_MIN - 4096 wraps to
    // 2147479552, and dividing by 8192 truncates to 262143.
    const std::vector<Case> cases = {
        {-8192, 0, 16384, 100, 1},         // u = +W0/2
        {8192, 0, 16384, 100, -1},         // u = -W0/2
        {0, 0, 16384, 100, 0},             // u = 0
        {-8191, 0, 16384, 100, 0},         // just below half
        {-24576, 0, 16384, 100, 2},        // 1.5 rounds to 2
        {24576, 3, 16384, 100, 1},         // -1.5 rounds to -2, plus N_0 = 3
        {-16384 * 50, 10, 16384, 59, 59},  // clamped
        {16384 * 70, 0, 16384, 59, -59},
        {-123456, 5, 0, 0, 0},                    // zero quantizer: only 0 remains
        {INT32_MIN, 0, 8192, 1 << 30, 262143},    // u = INT32_MIN; u - h wraps to positive
        {-INT32_MAX, 0, 8192, 1 << 30, -262143},  // u + h wraps to negative
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edge_prediction(static_cast<std::uint32_t>(c.boundary), c.neighbour, c.w0, c.max_value),
                  c.expected)
            << "T " << c.boundary << " W0 " << c.w0;
    }
}

// The body of a scan order made of the given symbols, coded by hand.
ByteVector scan_order_symbols(const std::vector<int>& symbols) {
    // A symbol is the rank, counted from 1, of the next position among those not yet placed. A 0
    // stops and leaves the rest in ascending order, so the list given must include its final 0.
    Writer writer;
    {
        ArithmeticEncoder coder(writer);
        SymbolModel model(64, 64, 1);
        // Position 0 is fixed in front, which leaves 63 to place. Each rank takes one away, so the
        // model is narrowed to the ranks still possible before a symbol is coded: first 63, then
        // 62.
        int free = 63;
        for (int s : symbols) {
            model.exclude_above(free);
            coder.encode_symbol(model, s);
            model.shift_context(s);
            --free;
        }
        coder.finish();
    }
    return writer.view();
}

ByteVector encode_scan_order_only(CodecContext& ctx) {
    Writer writer;
    {
        ArithmeticEncoder coder(writer);
        // EXPECT is used here because gtest's ASSERT needs a function that returns void.
        EXPECT_TRUE(encode_scan_order(segment_parts(ctx), coder, 0));
        coder.finish();
    }
    return writer.view();
}

// Component 0 with 63 blocks where plane z holds zeros(z) zero blocks, and
// the scan order the compressor finds for it.
template <typename ZeroCount>
void zero_counts(CodecContext& ctx, ZeroCount zeros) {
    start_image(ctx, 1);
    add_component(ctx, 0, 7, 9, flat_quant(1));
    // The first zeros(z) blocks of plane z are left alone and the others set to 1, so zeros(z)
    // must lie in 0 to 63. Plane 0 is skipped, as its place in the order is fixed.
    for (int z = 1; z < 64; ++z) {
        for (int b = zeros(z); b < 63; ++b) coefficient(ctx, 0, b, z) = 1;
    }
    ASSERT_TRUE(calculate_zero_distribution(ctx));
}

// The order must be the caller's own copy, not a reference to ctx.image.scan_order[0]: decoding
// writes there, and the comparison would then be of the order with itself.
void expect_order_decodes(CodecContext& ctx, const ByteVector& body,
                          const std::array<std::uint8_t, 64>& order) {
    clear_component(ctx, 0);
    Reader reader(body);
    ArithmeticDecoder coder(reader);
    ASSERT_TRUE(decode_scan_order(segment_parts(ctx), coder, 0));
    EXPECT_EQ(ctx.image.scan_order[0], order);
}

std::array<std::uint8_t, 64> order_of(std::vector<int> entries) {
    std::array<std::uint8_t, 64> order;
    for (int i = 0; i < 64; ++i) order[i] = static_cast<std::uint8_t>(entries[i]);
    return order;
}

TEST(ScanOrder, IdentityCodesOnlyTheStop) {
    CodecContext ctx;
    zero_counts(ctx, [](int) { return 5; });
    const ByteVector body = encode_scan_order_only(ctx);
    std::vector<int> identity(64);
    for (int i = 0; i < 64; ++i) identity[i] = i;
    EXPECT_EQ(ctx.image.scan_order[0], order_of(identity));
    EXPECT_EQ(body, scan_order_symbols({0}));
    expect_order_decodes(ctx, body, order_of(identity));
}

// Plane 63 has no zeros and plane 1 has 62, and the planes with fewer zeros come first. Taking
// position 63 leaves 62 open, of which 62 is the last, and so on down to rank 2. Only position 1
// then remains, already in its place, so the stop is coded instead of a rank 1.
TEST(ScanOrder, ReversedOrderCodesRanks63To2ThenStop) {
    CodecContext ctx;
    zero_counts(ctx, [](int z) { return 63 - z; });
    const ByteVector body = encode_scan_order_only(ctx);
    std::vector<int> reversed = {0}, ranks;
    for (int z = 63; z >= 1; --z) reversed.push_back(z);
    for (int r = 63; r >= 2; --r) ranks.push_back(r);
    ranks.push_back(0);
    EXPECT_EQ(ctx.image.scan_order[0], order_of(reversed));
    EXPECT_EQ(body, scan_order_symbols(ranks));
    expect_order_decodes(ctx, body, order_of(reversed));
}

TEST(ScanOrder, EqualCountsKeepZigzagOrder) {
    // Positions 5 and 9 have the fewest zeros, equally; the rest follow ascending.
    CodecContext ctx;
    zero_counts(ctx, [](int z) { return z == 5 || z == 9 ? 2 : 10; });
    const ByteVector body = encode_scan_order_only(ctx);
    std::vector<int> expected = {0, 5, 9};
    for (int z = 1; z < 64; ++z) {
        if (z != 5 && z != 9) expected.push_back(z);
    }
    EXPECT_EQ(ctx.image.scan_order[0], order_of(expected));
    // Position 5 has rank 5 among 1 to 63. With 5 gone, position 9 has rank 8; what remains is
    // ascending, so the stop follows.
    EXPECT_EQ(body, scan_order_symbols({5, 8, 0}));
    expect_order_decodes(ctx, body, order_of(expected));
}

// The inner counts of a grid, coded by hand in the listed contexts.
ByteVector inner_count_symbols(const std::vector<int>& counts, const std::vector<int>& contexts) {
    // There must be a context for each count. The model has 50 symbols for the counts 0 to 49, and
    // 26 contexts for the values 0 to 25.
    Writer writer;
    {
        ArithmeticEncoder coder(writer);
        SymbolModel model(50, 26, 1);
        for (std::size_t b = 0; b < counts.size(); ++b) {
            model.shift_context(contexts[b]);
            coder.encode_symbol(model, counts[b]);
        }
        coder.finish();
    }
    return writer.view();
}

TEST(InnerCounts, ContextsOfTheNeighbourCounts) {
    struct Case {
        int rows, columns;
        std::vector<int> counts, contexts;
    };
    // The listed contexts are a quarter of the sum of two neighbour counts, halves rounded up,
    // with a lone neighbour counted twice. The two are left and above, or the nearest two along
    // the first row or column. The last block of the 2 x 3 grid has 30 to its left and 12 above:
    // 42 / 4 = 10.5 gives 11. Two counts of 49 give 24.5, hence the top context 25.
    const std::vector<Case> cases = {
        {1, 1, {17}, {0}},
        {2, 3, {4, 8, 12, 20, 30, 40}, {0, 2, 3, 2, 7, 11}},
        {4, 1, {4, 8, 12, 20}, {0, 2, 3, 5}},
        {3, 2, {49, 49, 49, 49, 49, 0}, {0, 25, 25, 25, 25, 25}},
    };
    CodecContext ctx;
    ImageState& image = ctx.image;
    for (const Case& c : cases) {
        start_image(ctx, 1);
        add_component(ctx, 0, c.rows, c.columns, flat_quant(1));
        // The counts go straight into the image with no coefficients behind them, since this
        // segment codes the counts alone.
        for (std::size_t b = 0; b < c.counts.size(); ++b) image.nonzero_inner[0][b] = c.counts[b];
        Writer writer;
        {
            ArithmeticEncoder coder(writer);
            EXPECT_TRUE(encode_inner_counts(segment_parts(ctx), coder, 0));
            coder.finish();
        }
        const ByteVector body = writer.view();
        EXPECT_EQ(body, inner_count_symbols(c.counts, c.contexts)) << c.rows << "x" << c.columns;
        const std::vector<std::uint8_t> expected = image.nonzero_inner[0];
        std::fill(image.nonzero_inner[0].begin(), image.nonzero_inner[0].end(), 0);
        Reader reader(body);
        ArithmeticDecoder decoder(reader);
        EXPECT_TRUE(decode_inner_counts(segment_parts(ctx), decoder, 0));
        EXPECT_EQ(image.nonzero_inner[0], expected);
    }
}

// The decoder finds the highest inner column and row of each block, which
// the edge count decoder needs next, from the values it decodes.
TEST(InnerCoefficients, RecordHighestInnerColumnAndRow) {
    CodecContext ctx;
    start_image(ctx, 1);
    add_component(ctx, 0, 1, 3, flat_quant(1));
    coefficient(ctx, 0, 0, NATURAL_TO_ZIGZAG[8 * 3 + 5]) = 7;   // block 0: (3, 5) only
    // Block 1 has its highest column, 6, in one coefficient and its highest row, 5, in the other,
    // so the two maxima must be tracked separately.
    coefficient(ctx, 0, 1, NATURAL_TO_ZIGZAG[8 * 2 + 6]) = -2;  // block 1: (2, 6) and (5, 1)
    coefficient(ctx, 0, 1, NATURAL_TO_ZIGZAG[8 * 5 + 1]) = 1;
    coefficient(ctx, 0, 2, NATURAL_TO_ZIGZAG[8 * 0 + 4]) = 3;  // block 2: an edge value only
    count_nonzeros(ctx, 0);
    const ByteVector body = encode_components(ctx, 0, 0);
    ASSERT_FALSE(body.empty());
    clear_component(ctx, 0);
    // Block 2 has no inner value, so its 7 goes away only if the decoder also writes the 0 of an
    // empty block.
    std::fill(ctx.image.inner_max_x[0].begin(), ctx.image.inner_max_x[0].end(), 7);  // stale values
    Reader reader(body);
    ArithmeticDecoder coder(reader);
    // The three segments share one stream and must be read in the order they were coded; the &&
    // stops at the first that fails.
    ASSERT_TRUE(decode_scan_order(segment_parts(ctx), coder, 0) &&
                decode_inner_counts(segment_parts(ctx), coder, 0) &&
                decode_inner_coefficients(segment_parts(ctx), coder, 0))
        << ctx.report.message;
    EXPECT_EQ(ctx.image.inner_max_x[0], (std::vector<std::uint8_t>{5, 6, 0}));
    EXPECT_EQ(ctx.image.inner_max_y[0], (std::vector<std::uint8_t>{3, 5, 0}));
}

TEST(SegmentSettings, OutOfRangeValuesFailBeforeCoding) {
    using Encode = SegmentEncoder;
    using Decode = SegmentDecoder;
    struct Case {
        int k, t;
        const char* message;
        std::vector<std::pair<Encode, Decode>> coders;  // those that check the value
    };
    const std::pair<Encode, Decode> inner{encode_inner_coefficients, decode_inner_coefficients};
    const std::pair<Encode, Decode> edge{encode_edge_coefficients, decode_edge_coefficients};
    const std::pair<Encode, Decode> dc{encode_dc, decode_dc};
    // The segment count is checked by all three pairs, the noise threshold by the edge coders
    // alone. The values 0, 50 and 11 lie just outside the ranges 1 to 49 and 0 to 10.
    const std::vector<Case> cases = {
        {0, 6, "segment count 0 out of range", {inner, edge, dc}},
        {50, 6, "segment count 50 out of range", {inner, edge, dc}},
        {10, 11, "noise threshold 11 out of range", {edge}},
        {10, 255, "noise threshold 255 out of range", {edge}},
    };
    CodecContext ctx;
    for (const Case& c : cases) {
        for (const auto& [encode, decode] : c.coders) {
            start_image(ctx, 1);
            add_component(ctx, 0, 2, 2, flat_quant(1), c.k, c.t);
            Writer writer;
            ArithmeticEncoder encoder(writer);
            EXPECT_FALSE(encode(segment_parts(ctx), encoder, 0));
            EXPECT_EQ(ctx.report.level, Level::fatal);
            EXPECT_EQ(ctx.report.code, ErrorCode::invalid_argument);
            EXPECT_STREQ(ctx.report.message, c.message);
            encoder.abandon();
            ctx.report.clear();
            // The text is emptied so that the check after decoding cannot pass on the message the
            // encoder left.
            ctx.report.message[0] = '\0';
            // The bytes themselves play no part: the decoder has to fail on the setting, with the
            // same message as the encoder.
            Reader reader(ByteVector(64, 0x55));
            ArithmeticDecoder decoder(reader);
            EXPECT_FALSE(decode(segment_parts(ctx), decoder, 0));
            EXPECT_STREQ(ctx.report.message, c.message);
        }
    }
}

// With a DC quantizer of 0 the only DC value possible is 0, so decoding must give six zeros for
// the 2 x 3 blocks.
TEST(DcCoefficients, ZeroQuantizerCodesNothingButLengthZero) {
    CodecContext ctx;
    start_image(ctx, 1);
    QuantTable quant = flat_quant(1);
    quant[0] = 0;
    add_component(ctx, 0, 2, 3, quant);
    const ByteVector body = encode_components(ctx, 0, 0);
    ASSERT_FALSE(body.empty());
    clear_component(ctx, 0);
    coefficient(ctx, 0, 4, 0) = 99;  // the decoder stores every DC value it decodes
    Reader reader(body);
    ArithmeticDecoder coder(reader);
    ASSERT_TRUE(decode_segments(ctx, coder, 0)) << ctx.report.message;
    EXPECT_EQ(ctx.image.coefficients[0].planes[0], CoefficientPlane(6));
}

}  // namespace
}  // namespace segments_test
