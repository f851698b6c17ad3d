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
