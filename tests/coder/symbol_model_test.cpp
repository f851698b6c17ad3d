/*
 * Checks the adaptive symbol model from two sides: the bytes it makes the arithmetic encoder
 * write, and the counts it holds afterwards. Expected bytes come from ranges worked out by hand or
 * from a second model driven in an equivalent way, so a difference in either coding or counting
 * shows up. Coding starts at the highest order and moves down by escapes, ending at order -1,
 * where the symbols still possible have equal odds. The symbol is then counted at the order that
 * coded it and in the higher nodes it passed, but not below. Calls that set the context or an
 * exclusion must come before the symbol they affect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "coder/arithmetic_coder.h"
#include "coder/symbol_model.h"
#include "coder_test_util.h"
#include "model_inspector.h"

using coder_test::Bytes;
using coder_test::encode_ranges;
using coder_test::encode_with;
using tessary::ArithmeticEncoder;
using tessary::ModelInspector;
using tessary::SymbolModel;

namespace {

// Reads the node of the current context, so a shift_context between two calls can change which
// node is seen. A node not counted in yet gives all zeros.
std::vector<int> counts_at(const SymbolModel& m, int order) { return ModelInspector::symbol_node(m, order).counts; }

TEST(SymbolModel, FirstSymbolIsCodedAtOrderMinusOneWithEqualOdds) {
    for (int s : {0, 2, 3}) {
        SymbolModel m(4, 2, 1);
        const Bytes coded = encode_with([&](ArithmeticEncoder& c) { c.encode_symbol(m, s); });
        // The empty orders 1 and 0 escape for free; symbol s owns [3 - s, 4 - s) of 4.
        const std::uint32_t low = 3 - s;
        EXPECT_EQ(coded, encode_ranges({{low, low + 1, 4}})) << s;
        // Both empty nodes count the symbol although neither coded it; order -1 stays at 1 for
        // each symbol, whatever is coded.
        std::vector<int> expected(4, 0);
        expected[s] = 1;
        EXPECT_EQ(counts_at(m, 1), expected);
        EXPECT_EQ(counts_at(m, 0), expected);
        EXPECT_EQ(counts_at(m, -1), std::vector<int>(4, 1));
    }
}

TEST(SymbolModel, RepeatedSymbolIsCodedAtTheTopOrderOnly) {
    SymbolModel m(4, 2, 1);
    const Bytes coded = encode_with([&](ArithmeticEncoder& c) {
        c.encode_symbol(m, 2);
        c.encode_symbol(m, 2);
    });
    // Order 1 then holds one symbol of count 1: escape count 3 / 4 + 1 = 1.
    EXPECT_EQ(coded, encode_ranges({{1, 2, 4}, {0, 1, 2}}));
    // The second 2 was found at order 1, so order 0 is never reached and keeps the single count
    // from the first.
    EXPECT_EQ(counts_at(m, 1), std::vector<int>({0, 0, 2, 0}));
    EXPECT_EQ(counts_at(m, 0), std::vector<int>({0, 0, 1, 0}));
}

TEST(SymbolModel, NodeWithOnlyExcludedSymbolsEscapesForFree) {
    SymbolModel m(4, 2, 1);
    const Bytes coded = encode_with([&](ArithmeticEncoder& c) {
        // Symbol 1 has two symbols above it, hence [2, 3) of 4. It is then counted at order 0 and
        // in the order 1 node of context 0.
        c.encode_symbol(m, 1);  // at order -1
        m.shift_context(1);
        c.encode_symbol(m, 1);  // fresh order 1 escapes for free, found at order 0
        m.shift_context(1);
        c.encode_symbol(m, 3);  // escape at order 1 excludes 1, so order 0 has nothing left
    });
    // The third range is the escape, next to a count of 1 for symbol 1. The last is 3 as the
    // highest of the three symbols left (0, 2, 3). An escape charged at order 0 would add a fifth
    // range.
    EXPECT_EQ(coded, encode_ranges({{2, 3, 4}, {0, 1, 2}, {1, 2, 2}, {0, 1, 3}}));
    EXPECT_EQ(counts_at(m, 1), std::vector<int>({0, 1, 0, 1}));
    EXPECT_EQ(counts_at(m, 0), std::vector<int>({0, 2, 0, 1}));
}

TEST(SymbolModel, EscapeCountFollowsTheUnsignedFormula) {
    // After the history, symbol 7 escapes from order 0 with the range
    // [sum, sum + escape) and is then the highest of the `left` symbols at
    // order -1. escape = (seen * left) / (peak * 8) + 1, seen = 8 - left.
    struct Case {
        std::vector<int> history;
        std::uint32_t sum, escape, left;
    };
    // In the first case the counts are 5 and 1, so sum is 6, seen is 2 and peak is 5: 2 * 6 / (5 *
    // 8) rounds down to 0, and adding 1 keeps the escape possible. The last two cases have the
    // same seen and left, so just the doubled peak lowers the escape from 3 to 2.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 1}, 6, 1, 6},           // 12 / 40 + 1
        {{0, 1, 2, 3, 4, 5, 6}, 7, 1, 1},        // 7 / 8 + 1
        {{0, 1, 2, 3}, 4, 3, 4},                 // 16 / 8 + 1
        {{0, 0, 1, 1, 2, 2, 3, 3}, 8, 2, 4},     // 16 / 16 + 1
    };
    for (const Case& k : cases) {
        // The twin learns the same history through encode_symbol, so the two streams can differ
        // only in how the final 7 is coded.
        SymbolModel m(8, 1, 0), twin(8, 1, 0);
        const Bytes coded = encode_with([&](ArithmeticEncoder& c) {
            for (int s : k.history) c.encode_symbol(m, s);
            c.encode_symbol(m, 7);
        });
        const Bytes expected = encode_with([&](ArithmeticEncoder& c) {
            for (int s : k.history) c.encode_symbol(twin, s);
            // The escape takes the top of the range, above all counted symbols, so its upper end
            // is also the total.
            c.encode_range({k.sum, k.sum + k.escape, k.sum + k.escape});
            c.encode_range({0, 1, k.left});
        });
        EXPECT_EQ(coded, expected) << k.history.size();
    }
}

// What triggers the halving is one symbol's count reaching 255, not the node's total, which is
// already 258 before the last symbol.
TEST(SymbolModel, The255thUpdateHalvesTheNode) {
    SymbolModel m(3, 1, 0);
    encode_with([&](ArithmeticEncoder& c) {
        c.encode_symbol(m, 2);
        for (int i = 0; i < 3; ++i) c.encode_symbol(m, 1);
        for (int i = 0; i < 254; ++i) c.encode_symbol(m, 0);
        // The state has to be read inside the callback, as the next symbol changes it.
        const auto before = ModelInspector::symbol_node(m, 0);
        EXPECT_EQ(before.counts, std::vector<int>({254, 3, 1}));
        EXPECT_EQ(before.peak, 254);
        EXPECT_EQ(before.bound, 3);
        c.encode_symbol(m, 0);
    });
    const auto after = ModelInspector::symbol_node(m, 0);
    // The new symbol is added before the halving: 255 / 2 = 127, 3 / 2 = 1 and 1 / 2 = 0. Symbol 2
    // thereby drops out of the node, and the bound must fall from 3 to 2 with it.
    EXPECT_EQ(after.counts, std::vector<int>({127, 1, 0}));
    EXPECT_EQ(after.peak, 127);
    EXPECT_EQ(after.bound, 2);
}

TEST(SymbolModel, ExcludeAboveRestrictsTheNextSymbolOnly) {
    SymbolModel m(8, 4, 1);
    const Bytes coded = encode_with([&](ArithmeticEncoder& c) {
        m.exclude_above(3);
        c.encode_symbol(m, 2);  // one of 0..3, at order -1
        c.encode_symbol(m, 6);  // all eight again: order 1 escapes, order 0 is free
    });
    // With 0..3 allowed, only 3 lies above 2, giving [1, 2) of 4. For 6 the escape at order 1
    // excludes 2, which empties order 0; seven symbols remain and only 7 is above 6, giving [1, 2)
    // of 7.
    EXPECT_EQ(coded, encode_ranges({{1, 2, 4}, {1, 2, 2}, {1, 2, 7}}));
}

TEST(SymbolModel, ExcludeAboveTheLastSymbolChangesNothing) {
    std::mt19937 rng(3);
    std::vector<int> symbols(3000);
    // Two draws in three fall in 0..2, so some nodes collect high counts while the rare symbols
    // still force escapes.
    for (int& s : symbols) s = rng() % 3 == 0 ? static_cast<int>(rng() % 11) : static_cast<int>(rng() % 3);
    const auto run = [&](bool exclude, int n) {
        // A model changes with each symbol it codes, so both runs need a fresh one to be
        // comparable.
        SymbolModel m(11, 11, 2);
        return encode_with([&](ArithmeticEncoder& c) {
            for (int s : symbols) {
                m.shift_context(s);
                if (exclude) m.exclude_above(n);
                c.encode_symbol(m, s);
            }
        });
    };
    const Bytes plain = run(false, 0);
    // 10 is the last symbol itself and the others lie beyond the alphabet. INT_MAX also covers a
    // limit for which n + 1 would overflow.
    for (int n : {10, 11, 1000, INT_MAX}) EXPECT_EQ(run(true, n), plain) << n;
}

TEST(SymbolModel, IgnoredContextValuesLeaveTheContextsAlone) {
    const std::vector<int> symbols = {3, 1, 3, 3, 0, 2, 3, 1, 1, 3};
    const auto run = [&](bool noise) {
        SymbolModel m(4, 3, 2);
        return encode_with([&](ArithmeticEncoder& c) {
            for (int s : symbols) {
                // The remainder keeps the real contexts within 0..2, the range of this model,
                // while the symbols go up to 3.
                m.shift_context(s % 3);
                if (noise) {
                    m.shift_context(-1);
                    m.shift_context(INT_MIN);
                    // 3 equals the number of contexts, so it is the first value past the valid
                    // ones.
                    m.shift_context(3);  // not a context value of this model
                }
                c.encode_symbol(m, s);
            }
        });
    };
    EXPECT_EQ(run(true), run(false));
}

TEST(SymbolModel, OrderZeroModelIgnoresContexts) {
    const std::vector<int> symbols = {5, 1, 5, 5, 0, 2, 5, 1, 4, 5, 5, 5};
    const auto run = [&](bool shifts) {
        SymbolModel m(6, 6, 0);
        return encode_with([&](ArithmeticEncoder& c) {
            for (int s : symbols) {
                if (shifts) m.shift_context(s);
                c.encode_symbol(m, s);
            }
        });
    };
    EXPECT_EQ(run(true), run(false));
}

TEST(SymbolModel, HalveCountsHalvesEveryCountedNodeButNotOrderMinusOne) {
    SymbolModel m(4, 2, 1);
    encode_with([&](ArithmeticEncoder& c) {
        // Only the first 3 reaches down to order 0; the other five are found at order 1. The node
        // of context 0 ends with a count of 6, order 0 with 1.
        for (int i = 0; i < 6; ++i) c.encode_symbol(m, 3);  // context 0
        m.shift_context(1);
        for (int i = 0; i < 4; ++i) c.encode_symbol(m, 2);  // context 1
    });
    m.halve_counts();
    EXPECT_EQ(counts_at(m, 1), std::vector<int>({0, 0, 2, 0}));
    // Order 0 held one count each for symbols 2 and 3, and 1 / 2 leaves 0. The node then counts as
    // empty, which is why its bound must be 0 too.
    EXPECT_EQ(counts_at(m, 0), std::vector<int>({0, 0, 0, 0}));
    EXPECT_EQ(ModelInspector::symbol_node(m, 0).bound, 0);
    m.shift_context(0);  // the node of context 0, off the current path when halved
    const auto other = ModelInspector::symbol_node(m, 1);
    EXPECT_EQ(other.counts, std::vector<int>({0, 0, 0, 3}));
    EXPECT_EQ(other.peak, 3);
    EXPECT_EQ(other.bound, 4);
    const auto minus_one = ModelInspector::symbol_node(m, -1);
    EXPECT_EQ(minus_one.counts, std::vector<int>(4, 1));
    EXPECT_EQ(minus_one.peak, 1);
}

TEST(SymbolModel, SingleSymbolAlphabetCostsNothing) {
    SymbolModel m(1, 2, 1);
    const Bytes coded = encode_with([&](ArithmeticEncoder& c) {
        for (int i = 0; i < 1000; ++i) {
            m.shift_context(i % 2);
            c.encode_symbol(m, 0);
        }
    });
    // The lone symbol has the whole range each time, so a thousand of them add no bits and only
    // the encoder's closing bits 0 1 remain, filled up to a byte. An escape with a count of its
    // own would make the output grow.
    EXPECT_EQ(coded, Bytes({0x40}));
}

// Pushing two context values at once must leave the model where two single
// pushes would, in the tables (a | b can reach the limit while both are
// below it), in the tree, and with values the model ignores.
TEST(SymbolModel, PairOfContextsActsAsTwoPushes) {
    struct Case {
        int symbols, contexts, order;
    };
    // With 3 contexts the pair {1, 2} is the telling one: both values are valid, yet 1 | 2 = 3
    // reaches the limit, so a combined check alone would wrongly reject them.
    const std::vector<Case> cases = {{11, 16, 2}, {11, 11, 2}, {50, 26, 1}, {6, 3, 2}, {5, 300, 3}};
    // A pair with one ignored value must still push the other: {-1, 1} acts as a single push of 1
    // and {2, 999} as a single push of 2. {3, 1} is half ignored only by the model with 3
    // contexts.
    const std::vector<std::pair<int, int>> pairs = {{1, 2},  {0, 0},   {2, 1}, {-1, 1},
                                                    {1, -1}, {2, 999}, {3, 1}};
    for (const Case& c : cases) {
        const auto run = [&](bool paired) {
            SymbolModel m(c.symbols, c.contexts, c.order);
            return encode_with([&](ArithmeticEncoder& coder) {
                for (int i = 0; i < 120; ++i) {
                    const auto [a, b] = pairs[i % pairs.size()];
                    if (paired) {
                        m.shift_contexts(a, b);
                    } else {
                        m.shift_context(a);
                        m.shift_context(b);
                    }
                    coder.encode_symbol(m, (i * 7 + i / 5) % c.symbols);
                }
            });
        };
        EXPECT_EQ(run(true), run(false)) << c.symbols << " symbols, " << c.contexts << " contexts";
    }
}

// A standing limit codes as exclude_above before every symbol would, with a
// further exclude_above working within it, for small and large alphabets,
// and decodes back.
TEST(SymbolModel, StandingLimitActsAsExcludeAboveBeforeEachSymbol) {
    struct Case {
        int symbols, limit;  // limit: the n of limit_symbols / exclude_above
    };
    // The limits include the lowest symbol alone, the last symbol and one past the alphabet, where
    // the limit must have no effect.
    const std::vector<Case> cases = {{11, 5},  {11, 10}, {11, 40}, {11, 0},  {50, 20},
                                     {50, 49}, {50, 1},  {64, 63}, {64, 16}, {65, 40}};
    for (const Case& c : cases) {
        // Keeps the script to symbols the limit permits: {11, 5} gives 6 symbols, while {11, 40}
        // is capped at all 11.
        const int allowed = std::min(c.limit, c.symbols - 1) + 1;
        std::vector<int> symbols;
        for (int i = 0; i < 150; ++i) symbols.push_back((i * 5 + i / 7) % allowed);
        const auto run = [&](bool standing) {
            SymbolModel m(c.symbols, 8, 2);
            if (standing) m.limit_symbols(c.limit);
            return encode_with([&](ArithmeticEncoder& coder) {
                for (std::size_t i = 0; i < symbols.size(); ++i) {
                    m.shift_context(static_cast<int>(i % 8));
                    if (!standing) m.exclude_above(c.limit);
                    // The tightest exclusion that still allows the symbol. In the run without a
                    // standing limit it follows another exclude_above for the same symbol, so the
                    // two must combine to the lower one.
                    if (i % 10 == 3) m.exclude_above(symbols[i]);
                    coder.encode_symbol(m, symbols[i]);
                }
            });
        };
        const Bytes coded = run(true);
        EXPECT_EQ(coded, run(false)) << c.symbols << " symbols, limit " << c.limit;

        // The decoding model must get the same limit, contexts and exclusions in the same order as
        // the encoding one, or its ranges would no longer match the stream.
        SymbolModel m(c.symbols, 8, 2);
        m.limit_symbols(c.limit);
        tessary::ArithmeticDecoder decoder(coded.data(), coded.size());
        std::vector<int> decoded;
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            m.shift_context(static_cast<int>(i % 8));
            if (i % 10 == 3) m.exclude_above(symbols[i]);
            decoded.push_back(decoder.decode_symbol(m));
        }
        EXPECT_EQ(decoded, symbols) << c.symbols << " symbols, limit " << c.limit;
        // Equal symbols alone would not show that the stream ends where the encoder closed it.
        EXPECT_TRUE(decoder.finish());
    }
}

// Lifting the limit, or setting it anew, also drops a pending exclusion.
TEST(SymbolModel, StandingLimitCanBeLifted) {
    const auto run = [](bool lift) {
        SymbolModel m(11, 1, 0);
        return encode_with([&](ArithmeticEncoder& coder) {
            m.limit_symbols(2);
            coder.encode_symbol(m, 1);
            coder.encode_symbol(m, 2);
            // Left pending on purpose: were it to survive the next limit_symbols, 9 would lie
            // above what is allowed.
            m.exclude_above(0);
            if (lift) {
                m.limit_symbols(10);
            } else {
                // Only the last limit set may count, so nothing of the -1 may remain once INT_MAX
                // replaces it.
                m.limit_symbols(-1);
                m.limit_symbols(INT_MAX);
            }
            coder.encode_symbol(m, 9);
        });
    };
    const Bytes lifted = run(true);
    EXPECT_EQ(lifted, run(false));
    // Symbols 1 and 2 out of three at order -1, then 9 out of the nine left
    // after the escape from order 0, which holds 1 and 2.
    SymbolModel m(11, 1, 0);
    // Repeats exclude_above(2) because it holds for one symbol only, and calls nothing before 9,
    // which is thus coded with all eleven symbols possible. At order -1 only 10 lies above it, so
    // it gets [1, 2) of 9.
    const Bytes by_hand = encode_with([&](ArithmeticEncoder& coder) {
        m.exclude_above(2);
        coder.encode_symbol(m, 1);
        m.exclude_above(2);
        coder.encode_symbol(m, 2);
        coder.encode_symbol(m, 9);
    });
    EXPECT_EQ(lifted, by_hand);
}

}  // namespace
