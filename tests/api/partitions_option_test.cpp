// The partition count: checked when a compression starts, carried to the
// codec for the file, ignored by decompression, and never a change of bytes
// for 0 and 1.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/context_state.h"
#include "test_support.h"
#include "tessary/tessary.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fixture(const std::string& name) { return test_support::read_file(test_support::fixtures_dir() + "/jpeg/" + name); }

tessary::Options with_partitions(int partitions) {
    tessary::Options options;
    options.partitions = partitions;
    return options;
}

// Calls start_file directly, because the count cannot be seen from the public result. The values
// include both ends of the accepted range, -1 and MAX_PARTITIONS.
TEST(PartitionsOption, ReachesTheCodecForACompressionOnly) {
    const auto owned = std::make_unique<tessary::CodecContext>();
    tessary::CodecContext& ctx = *owned;
    for (int asked : {0, 1, 2, 8, -1, tessary::MAX_PARTITIONS}) {
        tessary::start_file(ctx, tessary::FileType::jpeg, with_partitions(asked));
        EXPECT_EQ(ctx.partitions, asked);
        // The context still holds the count from the JPEG start above, so 0 shows that starting a
        // TSY file resets it, not merely that it was left unset.
        tessary::start_file(ctx, tessary::FileType::tsy, with_partitions(asked));
        EXPECT_EQ(ctx.partitions, 0) << "a TSY file says how it is split";
    }
}

TEST(PartitionsOption, ZeroAndOneGiveThePlainBytes) {
    for (const char* name : {"baseline_420_q75.jpg", "prog_420_default.jpg", "cmyk_restart.jpg"}) {
        const Bytes jpeg = fixture(name);
        Bytes plain, tsy, restored;
        ASSERT_TRUE(tessary::compress(jpeg.data(), jpeg.size(), plain).ok()) << name;
        for (int partitions : {0, 1}) {
            ASSERT_TRUE(tessary::compress(jpeg.data(), jpeg.size(), tsy, with_partitions(partitions)).ok());
            EXPECT_EQ(tsy, plain) << name << " with " << partitions;
        }
        // A compression would refuse -7 as out of range, so success here shows that decompression
        // does not even check the count.
        ASSERT_TRUE(tessary::decompress(plain.data(), plain.size(), restored, with_partitions(-7)).ok())
            << "decompression ignores the count";
        EXPECT_EQ(restored, jpeg) << name;
    }
}

TEST(PartitionsOption, CountsOutOfRangeAreRefusedBeforeAnyStep) {
    const Bytes jpeg = fixture("baseline_420_q75.jpg");
    struct Case {
        int partitions;
        const char* message;
    };
    // Takes the first value outside each end of the range, then the extremes of int, which a check
    // that negates or adds to the count could overflow on. The messages spell out 4096, so
    // changing MAX_PARTITIONS means changing them too.
    const Case cases[] = {
        {-2, "partition count -2 out of range (-1 to 4096)"},
        {tessary::MAX_PARTITIONS + 1, "partition count 4097 out of range (-1 to 4096)"},
        {INT_MIN, "partition count -2147483648 out of range (-1 to 4096)"},
        {INT_MAX, "partition count 2147483647 out of range (-1 to 4096)"},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that the check for an empty output proves the refusal cleared it.
        Bytes tsy = {1, 2, 3};
        struct Log final : tessary::StepObserver {
            // Counts starts only, which is enough: a step that ran at all would have been
            // announced here first.
            int steps = 0;
            void step_started(const char*) override { ++steps; }
        } log;
        tessary::Options options = with_partitions(c.partitions);
        options.observer = &log;
        const tessary::Result refused = tessary::compress(jpeg.data(), jpeg.size(), tsy, options);
        EXPECT_EQ(refused.code, tessary::ErrorCode::invalid_argument) << c.partitions;
        EXPECT_EQ(refused.level, tessary::Level::fatal);
        EXPECT_EQ(refused.message, c.message);
        EXPECT_TRUE(tsy.empty());
        EXPECT_EQ(log.steps, 0) << "refused before the file is read";
    }
}

}  // namespace
