// Damaged streams: the decoder must never crash, hang or return a value its
// model cannot code, and says corrupt() where it can tell.
#include <gtest/gtest.h>

#include <random>

#include "coder/arithmetic_coder.h"
#include "coder/binary_model.h"
#include "coder/symbol_model.h"
#include "coding_script.h"
#include "streams/reader.h"
#include "streams/writer.h"

namespace {

using namespace coding_script;
using Bytes = std::vector<std::uint8_t>;

TEST(CorruptInput, TruncatedStreamsDecodeAsIfZeroPadded) {
    for (std::uint32_t seed = 200; seed < 206; ++seed) {
        const std::vector<Op> script = make_script(seed, 8000);
        const Bytes full = encode_fast(script);
        for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(3), full.size() / 3, full.size() / 2,
                                full.size() - 1}) {
            const Bytes cut_stream(full.begin(), full.begin() + cut);
            Bytes padded = cut_stream;
            padded.resize(cut + 64, 0);
            const Decoded a = decode_fast(cut_stream, script);
            const Decoded b = decode_fast(padded, script);
            EXPECT_TRUE(a.in_range) << seed << " cut " << cut;
            EXPECT_EQ(a.values, b.values) << seed << " cut " << cut;
        }
    }
}

TEST(CorruptInput, GarbageNeverGivesValuesOutsideTheModels) {
    std::mt19937 rng(99);
    for (int round = 0; round < 40; ++round) {
        Bytes garbage(rng() % 3000);
        for (auto& b : garbage) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0xFF : rng());
        const std::vector<Op> script = make_script(300 + round, 10000, true);
        const Decoded decoded = decode_fast(garbage, script);
        EXPECT_TRUE(decoded.in_range) << "round " << round;
    }
}

TEST(CorruptInput, ByteStringDecodingOfGarbageEnds) {
    // Decoded values drive the contexts, as in the byte strings: garbage must
    // reach the end symbol or turn corrupt, never run on.
    std::mt19937 rng(5);
    for (int round = 0; round < 30; ++round) {
        Bytes garbage(rng() % 64);
        for (auto& b : garbage) b = static_cast<std::uint8_t>(rng());
        tessary::Reader in(garbage);
        tessary::ArithmeticDecoder coder(in);
        tessary::SymbolModel m(257, 256, 1);
        long decoded = 0;
        for (; decoded < 10000000; ++decoded) {
            const int v = coder.decode_symbol(m);
            ASSERT_TRUE(v >= 0 && v <= 256);
            if (v == 256 || coder.corrupt()) break;
            m.shift_context(v);
        }
        EXPECT_LT(decoded, 10000000) << "round " << round;
    }
}

TEST(CorruptInput, CountBeyondTheTotalMarksCorruptAndGivesASymbol) {
    // Code 0x7FFFFFFF lies above 3 * (2^31 / 3): no encoder makes it for a total of 3.
    tessary::Reader in(Bytes(8, 0xFF));
    tessary::ArithmeticDecoder coder(in);
    tessary::SymbolModel m(3, 1, 0);
    const int s = coder.decode_symbol(m);
    EXPECT_GE(s, 0);
    EXPECT_LT(s, 3);
    EXPECT_TRUE(coder.corrupt());
}

TEST(CorruptInput, NothingLeftToDecodeMarksCorrupt) {
    tessary::Reader in(Bytes{0x55, 0xAA, 0x55, 0xAA});
    tessary::ArithmeticDecoder coder(in);
    tessary::SymbolModel m(4, 2, 1);
    m.exclude_above(-1);  // a caller error: no symbol is possible
    EXPECT_EQ(coder.decode_symbol(m), 0);
    EXPECT_TRUE(coder.corrupt());
}

}  // namespace
