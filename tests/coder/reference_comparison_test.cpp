// The fast coder and models against the literal reference, on random
// scripts of pushes, exclusions, symbols, bits and halvings.
#include <gtest/gtest.h>

#include "coding_script.h"

namespace {

using namespace coding_script;

TEST(ReferenceComparison, SameBitsAsTheLiteralModels) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const std::vector<Op> script = make_script(seed, 30000);
        const std::vector<std::uint8_t> fast = encode_fast(script);
        ASSERT_EQ(fast, encode_reference(script)) << "seed " << seed;
        EXPECT_EQ(decode_reference(fast, script), coded_values(script)) << "seed " << seed;
    }
}

// Modelling on one encoder and coding the log on another gives the same
// bytes, whatever the chunks the log is cut into (wide entries included:
// the byte models' totals pass 2^10).
TEST(ReferenceComparison, RecordedAndReplayedCodesTheSameBytes) {
    for (std::size_t chunk_words : {std::size_t(3), std::size_t(4), std::size_t(257), std::size_t(1) << 16}) {
        for (std::uint32_t seed = 200; seed < 204; ++seed) {
            const std::vector<Op> script = make_script(seed, 30000);
            EXPECT_EQ(encode_recorded(script, chunk_words), encode_fast(script))
                << "seed " << seed << ", chunks of " << chunk_words;
        }
    }
}

TEST(ReferenceComparison, RoundTripDecodesEverySymbolAndBit) {
    for (std::uint32_t seed = 100; seed < 112; ++seed) {
        const std::vector<Op> script = make_script(seed, 30000);
        const Decoded decoded = decode_fast(encode_fast(script), script);
        EXPECT_EQ(decoded.values, coded_values(script)) << "seed " << seed;
        EXPECT_FALSE(decoded.corrupt) << "seed " << seed;
        EXPECT_TRUE(decoded.in_range) << "seed " << seed;
    }
}

}  // namespace
