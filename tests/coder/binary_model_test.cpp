/*
 * Tests how BinaryModel counts bits, halves its counts and picks contexts. Most tests code bits
 * through a real encoder and then either read the current counts through ModelInspector or compare
 * whole byte streams. Comparing streams works because two models that hold different counts at
 * some step would, over enough bits, code to different bytes. A context is chosen by shifting
 * before a bit is coded, and the bit then updates the counts.
 */
#include <gtest/gtest.h>

#include <random>

#include "coder/arithmetic_coder.h"
#include "coder/binary_model.h"
#include "coder_test_util.h"
#include "model_inspector.h"
#include "streams/reader.h"
#include "streams/writer.h"

using coder_test::Bytes;
using coder_test::encode_with;
using tessary::ArithmeticDecoder;
using tessary::ArithmeticEncoder;
using tessary::BinaryModel;
using tessary::ModelInspector;

namespace {

// The result holds the count of zeros, the count of ones and their total for the current context.
// A fresh context reads 1, 1, 2.
std::vector<int> counts_of(const BinaryModel& m) { return ModelInspector::bit_counts(m); }

TEST(BinaryModel, EachFreshFlagCostsExactlyOneBit) {
    const std::vector<int> flags = {1, 0, 1, 1};
    const Bytes coded = encode_with([&](ArithmeticEncoder& c) {
        for (int f : flags) {
            // A new model for each flag keeps the odds at 1 to 1. Reusing one model would let it
            // adapt, and the later flags would no longer cost one bit each.
            BinaryModel flag(1, -1);
            c.encode_bit(flag, f);
        }
    });
    EXPECT_EQ(coded, Bytes({0xB4}));  // 1011, then the closing 01

    tessary::Reader in(coded);
    ArithmeticDecoder d(in);
    for (int f : flags) {
        BinaryModel flag(1, -1);
        EXPECT_EQ(d.decode_bit(flag), f);
    }
    EXPECT_FALSE(d.corrupt());
}

// Zeros start at 1, so 253 of them give 254. One more reaches 255, which is halved to 127, while
// the single count for ones is held at 1, for a total of 128. This automatic halving also applies
// at order -1, unlike an explicit halve_counts().
TEST(BinaryModel, The254thZeroHalvesTheCodingNode) {
    for (int max_order : {-1, 0, 2}) {
        BinaryModel m(3, max_order);
        m.shift_context(2);
        encode_with([&](ArithmeticEncoder& c) {
            for (int i = 0; i < 253; ++i) c.encode_bit(m, 0);
            EXPECT_EQ(counts_of(m), std::vector<int>({254, 1, 255})) << max_order;
            c.encode_bit(m, 0);
        });
        EXPECT_EQ(counts_of(m), std::vector<int>({127, 1, 128})) << max_order;
    }
}

TEST(BinaryModel, HalvingNeverGoesBelowOne) {
    struct Case {
        int zeros, ones;  // coded bits, on top of the starting [1, 1]
        std::vector<int> halved;
    };
    // Halving rounds down but keeps at least 1, and the total is the sum of the halved counts. For
    // 8 zeros the counts 9 and 1 become 4 and 1, total 5.
    const Case cases[] = {
        {0, 1, {1, 1, 2}},  // 1 and 2 give 1
        {2, 3, {1, 2, 3}},  // 3 gives 1, 4 gives 2
        {8, 0, {4, 1, 5}},
    };
    for (const Case& k : cases) {
        BinaryModel m(2, 1);
        m.shift_context(1);
        encode_with([&](ArithmeticEncoder& c) {
            for (int i = 0; i < k.zeros; ++i) c.encode_bit(m, 0);
            for (int i = 0; i < k.ones; ++i) c.encode_bit(m, 1);
        });
        m.halve_counts();
        EXPECT_EQ(counts_of(m), k.halved) << k.zeros << " " << k.ones;
    }
}

TEST(BinaryModel, HalveCountsLeavesOrderMinusOneAlone) {
    BinaryModel m(1, -1);
    encode_with([&](ArithmeticEncoder& c) {
        for (int i = 0; i < 9; ++i) c.encode_bit(m, 0);
    });
    m.halve_counts();
    // Nine zeros on top of the starting 1 give 10, and the explicit call must leave that as it is.
    EXPECT_EQ(counts_of(m), std::vector<int>({10, 1, 11}));
}

TEST(BinaryModel, SeparateContextsAdaptSeparately) {
    BinaryModel m(2, 1);
    encode_with([&](ArithmeticEncoder& c) {
        m.shift_context(0);
        for (int i = 0; i < 5; ++i) c.encode_bit(m, 0);
        m.shift_context(1);
        EXPECT_EQ(counts_of(m), std::vector<int>({1, 1, 2}));  // a context not coded in yet
        c.encode_bit(m, 1);
        EXPECT_EQ(counts_of(m), std::vector<int>({1, 2, 3}));
        m.shift_context(0);
        // Back in context 0, the five zeros coded earlier are still there and the 1 coded in
        // context 1 has left no trace.
        EXPECT_EQ(counts_of(m), std::vector<int>({6, 1, 7}));
    });
}

TEST(BinaryModel, LowOrdersIgnoreShifts) {
    const std::vector<int> bits = {0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1};
    for (int max_order : {-1, 0}) {
        // Codes the same bits with or without context pushes between them. At orders -1 and 0
        // there is no context to select, so the bytes must be equal.
        const auto run = [&](bool shifts) {
            BinaryModel m(4, max_order);
            return encode_with([&](ArithmeticEncoder& c) {
                for (std::size_t i = 0; i < bits.size(); ++i) {
                    if (shifts) m.shift_context(static_cast<int>(i % 4));
                    c.encode_bit(m, bits[i]);
                }
            });
        };
        EXPECT_EQ(run(true), run(false)) << max_order;
    }
}

// As for SymbolModel: one table, the hashed contexts, the tree, and values
// the model ignores.
TEST(BinaryModel, PairOfContextsActsAsTwoPushes) {
    struct Case {
        int contexts, order;
    };
    const std::vector<Case> cases = {{16, 2}, {3, 2}, {1 << 7, 3}, {5000, 3}, {4, 1}};
    // Both -1 and 99999 lie outside every context count tested, and they appear on either side of
    // a pair so that each position is tried with one.
    const std::vector<std::pair<int, int>> pairs = {{1, 2},  {0, 0},     {2, 1}, {-1, 1},
                                                    {1, -1}, {2, 99999}, {3, 1}};
    for (const Case& c : cases) {
        const auto run = [&](bool paired) {
            BinaryModel m(c.contexts, c.order);
            return encode_with([&](ArithmeticEncoder& coder) {
                for (int i = 0; i < 200; ++i) {
                    // The seven pairs are cycled over 200 steps, so contexts come back and their
                    // adapted counts influence the output.
                    const auto [a, b] = pairs[i % pairs.size()];
                    if (paired) {
                        m.shift_contexts(a, b);
                    } else {
                        m.shift_context(a);
                        m.shift_context(b);
                    }
                    // The bit depends on i alone, so both runs code the same sequence, with ones
                    // at i = 0, 5, 7 and so on. Only a difference in the contexts can make the
                    // bytes differ.
                    coder.encode_bit(m, (i * 7 + i / 3) % 3 == 0);
                }
            });
        };
        EXPECT_EQ(run(true), run(false)) << c.contexts << " contexts, order " << c.order;
    }
}

}  // namespace
