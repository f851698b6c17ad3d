/*
 * Tests the arithmetic encoder and decoder on bare symbol ranges, without any model in between. A
 * list of ranges is encoded to bytes, the bytes are compared with a pinned or reference stream,
 * and a decoder then walks the same list to see that each count falls in its range. Decoding a
 * range takes two calls in a fixed order: decode_count with the total, then decode_range with the
 * interval that was found. Other tests cover when the closing bits are written and how the decoder
 * treats short input and impossible totals.
 */
#include <gtest/gtest.h>

#include <random>

#include "coder/arithmetic_coder.h"
#include "coder_test_util.h"
#include "reference_coder.h"
#include "streams/reader.h"
#include "streams/writer.h"

using coder_test::Bytes;
using coder_test::encode_ranges;
using tessary::ArithmeticDecoder;
using tessary::ArithmeticEncoder;
using tessary::Reader;
using tessary::SymbolRange;

namespace {

// One list of ranges with the complete stream it must give, closing bits included. The name only
// labels failures.
struct PinnedStream {
    const char* name;
    std::vector<SymbolRange> ranges;
    Bytes bytes;
};

// Worked out by hand from the register rules.
const PinnedStream PINNED[] = {
    {"nothing coded: a 0 and a 1 bit", {}, {0x40}},
    {"four even flags 1011", {{1, 2, 2}, {0, 1, 2}, {1, 2, 2}, {1, 2, 2}}, {0xB4}},
    {"one deferred bit, released as a 1", {{1, 3, 4}}, {0x60}},
    {"20 deferred bits: a partial byte, a whole 0xFF, the rest",
     std::vector<SymbolRange>(20, SymbolRange{1, 3, 4}), {0x7F, 0xFF, 0xFC}},
    {"low in the upper quarter ends with a single 1", {{2, 3, 3}}, {0xC0}},
    {"deferred zeros at the end are left out", {{1, 2, 3}, {1, 2, 3}, {6, 7, 8}}, {0x88}},
    {"32 deferred zeros left out: only the closing 1", [] {
         std::vector<SymbolRange> r(32, SymbolRange{1, 3, 4});
         r.push_back({3, 8, 10});
         return r;
     }(), {0x80}},
    {"200 deferred zeros at the end: a run that long is written out", [] {
         // Coding 3 to 8 of 10 after the deferrals makes the closing bit a 1, which turns the 200
         // deferred bits into zeros. That is 201 bits, and they need 26 bytes.
         std::vector<SymbolRange> r(200, SymbolRange{1, 3, 4});
         r.push_back({3, 8, 10});
         return r;
     }(), [] {
         // Only the leading 1 is set, so the first byte is 0x80 and the other 25 are zero.
         Bytes b(26, 0x00);
         b[0] = 0x80;
         return b;
     }()},
    {"a whole-range interval adds no bits", {{0, 1, 1}, {1, 3, 4}, {0, 5, 5}, {0, 1, 1}}, {0x60}},
};

TEST(ArithmeticCoder, PinnedStreamsEncodeExactly) {
    for (const PinnedStream& p : PINNED) EXPECT_EQ(encode_ranges(p.ranges), p.bytes) << p.name;
}

TEST(ArithmeticCoder, PinnedStreamsDecodeBack) {
    for (const PinnedStream& p : PINNED) {
        // The decoder sees the streams whose trailing zeros were left out too, and must still
        // recover every range from them.
        Reader in(p.bytes);
        ArithmeticDecoder coder(in);
        for (const SymbolRange& r : p.ranges) {
            const std::uint32_t count = coder.decode_count(r.total);
            EXPECT_GE(count, r.low_count) << p.name;
            EXPECT_LT(count, r.high_count) << p.name;
            coder.decode_range(r);
        }
        EXPECT_FALSE(coder.corrupt()) << p.name;  // never taken for truncation
        EXPECT_TRUE(coder.finish()) << p.name;
    }
}

// The bytes must equal those of the single {1, 3, 4} alone, so neither the second finish(), the
// later range nor the destructor at the end of the scope may add anything.
TEST(ArithmeticCoder, FinishWritesOnce) {
    tessary::Writer out;
    {
        ArithmeticEncoder coder(out);
        coder.encode_range({1, 3, 4});
        coder.finish();
        coder.finish();
        coder.encode_range({0, 1, 2});  // after finishing: never written
    }
    EXPECT_EQ(out.view(), Bytes({0x60}));
}

// With nothing coded, the destructor still has to write the closing 01, which is 0x40.
TEST(ArithmeticCoder, DestructionFinishesAnUnfinishedEncoder) {
    tessary::Writer out;
    {
        ArithmeticEncoder coder(out);
        EXPECT_EQ(out.bytes_written(), 0u);  // nothing before the end
    }
    EXPECT_EQ(out.view(), Bytes({0x40}));
}

TEST(ArithmeticCoder, AbandonedEncoderNeverWrites) {
    tessary::Writer out;
    {
        ArithmeticEncoder coder(out);
        // A thousand deferred bits are pending when the encoder is abandoned, and neither finish()
        // nor the destructor may release them.
        for (int i = 0; i < 1000; ++i) coder.encode_range({1, 3, 4});
        coder.abandon();
        coder.finish();
    }
    EXPECT_EQ(out.bytes_written(), 0u);
}

// Runs 20 rounds of 5000 steps through the encoder and the reference side by side. The generator
// has a fixed seed, so a failing round can be repeated.
TEST(ArithmeticCoder, MatchesReferenceOnRandomRanges) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<SymbolRange> ranges;
        reference::Encoder ref;
        for (int i = 0; i < 5000; ++i) {
            // Mostly tiny totals, some up to the 2^29 limit; lopsided intervals
            // make long runs of deferred bits.
            const std::uint32_t total = rng() % 4 == 0 ? 1 + rng() % (1u << 29) : 1 + rng() % 300;
            std::uint32_t low = rng() % total;
            // high lies between low + 1 and total, so no interval is empty. With total 5 and low 3
            // it is 4 or 5.
            std::uint32_t high = low + 1 + rng() % (total - low);
            // Every fourth round, starting with round 3, puts such a pair in at each third step.
            // Both ranges go to the list and to the reference, so the two stay in step.
            if (round % 4 == 3 && i % 3 == 0) {
                // The largest total and one count of it: with a range below
                // 2^30 the interval shrinks to a single value.
                ranges.push_back({0, 1, 1u << 29});
                ref.encode(0, 1, 1u << 29);
                low = rng() % 7;
                high = low + 1;
                ranges.push_back({low, high, 1u << 29});
                ref.encode(low, high, 1u << 29);
                continue;
            }
            ranges.push_back({low, high, total});
            ref.encode(low, high, total);
        }
        const Bytes bytes = encode_ranges(ranges);
        // Decoding is only worth trying on bytes that match, so a mismatch ends the test here.
        ASSERT_EQ(bytes, ref.finish()) << "round " << round;

        Reader in(bytes);
        ArithmeticDecoder coder(in);
        for (const SymbolRange& r : ranges) {
            const std::uint32_t count = coder.decode_count(r.total);
            ASSERT_TRUE(count >= r.low_count && count < r.high_count) << "round " << round;
            coder.decode_range(r);
        }
        EXPECT_FALSE(coder.corrupt());
        EXPECT_TRUE(coder.finish());
    }
}

// The ranges are not what these bytes encode, so the counts need not fall inside them. All that
// counts is that the decoder on the bare stream agrees at each step with one on the same stream
// followed by eight zero bytes.
TEST(ArithmeticCoder, ShortInputReadsAsZeroPadded) {
    const std::vector<SymbolRange> ranges = {{1, 2, 7}, {0, 3, 5}, {4, 9, 11}, {1, 2, 3}, {0, 1, 2}, {5, 6, 9}};
    for (const Bytes& stream : {Bytes{}, Bytes{0xA5}, Bytes{0x12, 0xF0, 0x0F}}) {
        Bytes padded = stream;
        padded.resize(stream.size() + 8, 0);
        Reader short_in(stream), padded_in(padded);
        ArithmeticDecoder a(short_in), b(padded_in);
        for (const SymbolRange& r : ranges) {
            EXPECT_EQ(a.decode_count(r.total), b.decode_count(r.total));
            a.decode_range(r);
            b.decode_range(r);
        }
    }
}

TEST(ArithmeticCoder, TotalOutsideTheLimitsMarksCorrupt) {
    // Zero would be a division by nothing, and the other two lie above 2^31. Each must yield count
    // 0 and set the corrupt mark.
    for (std::uint32_t total : {0u, 0x80000001u, 0xFFFFFFFFu}) {
        Reader in(Bytes{0x12, 0x34, 0x56, 0x78});
        ArithmeticDecoder coder(in);
        EXPECT_EQ(coder.decode_count(total), 0u);
        EXPECT_TRUE(coder.corrupt());
    }
}

}  // namespace
