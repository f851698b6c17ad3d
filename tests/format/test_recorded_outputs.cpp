// The coding engine against its own recorded outputs: every byte must stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container.h"
#include "test_support.h"
#include "tessary/tessary.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The recordings sit in a folder beside the fixtures, reached by going up one level from
// TESSARY_FIXTURES.
std::string recorded_dir() { return std::string(TESSARY_FIXTURES) + "/../format/recorded"; }

// The JPEG a recorded TSY file was made from.
std::string source_of(const std::string& tsy) {
    // The stem links the pair: x.tsy belongs to x.jpg. A JPEG stored beside the recording wins
    // over a fixture of the same name. If neither exists, the fixture path is returned unchecked.
    const std::string stem = fs::path(tsy).stem().string();
    const std::string generated = recorded_dir() + "/" + stem + ".jpg";
    return fs::exists(generated) ? generated : test_support::fixtures_dir() + "/jpeg/" + stem + ".jpg";
}

TEST(RecordedOutputs, EveryJpegCompressesToItsRecordedBytesAndBack) {
    const std::vector<std::string> recorded = test_support::list_files(recorded_dir(), ".tsy");
    // Without this floor, a missing or half-filled folder would let the loop below pass having
    // compared little or nothing.
    ASSERT_GE(recorded.size(), 100u) << "recorded outputs missing in " << recorded_dir();
    // One context serves the whole list, so state left over from one file would show up as changed
    // bytes in a later one.
    tessary::Context context;
    for (const std::string& tsy_path : recorded) {
        SCOPED_TRACE(tsy_path);
        const Bytes jpeg = test_support::read_file(source_of(tsy_path));
        const Bytes expected = test_support::read_file(tsy_path);
        Bytes tsy, restored;
        const tessary::Result compressed = context.compress(jpeg.data(), jpeg.size(), tsy);
        ASSERT_TRUE(compressed.ok()) << compressed.message;
        EXPECT_EQ(test_support::first_difference(tsy, expected), -1) << "TSY bytes changed";
        // Decompression starts from the recorded bytes, not the new ones, so a changed encoder and
        // a broken decoder are reported separately.
        const tessary::Result back = context.decompress(expected.data(), expected.size(), restored);
        ASSERT_TRUE(back.ok()) << back.message;
        EXPECT_EQ(test_support::first_difference(restored, jpeg), -1) << "restored JPEG differs";
    }
}

// The larger pictures take the threaded path; the fixtures, too small for
// it, the single one.
TEST(RecordedOutputs, SameBytesOnSeveralThreads) {
    const std::vector<std::string> recorded = test_support::list_files(recorded_dir(), ".tsy");
    ASSERT_FALSE(recorded.empty());
    tessary::Context context;
    for (const std::string& tsy_path : recorded) {
        SCOPED_TRACE(tsy_path);
        const Bytes jpeg = test_support::read_file(source_of(tsy_path));
        const Bytes expected = test_support::read_file(tsy_path);
        // Both thread counts are held to the same recording, so a difference between them fails at
        // least one.
        for (int threads : {0, 3}) {
            tessary::Options options;
            options.threads = threads;
            Bytes tsy;
            const tessary::Result compressed = context.compress(jpeg.data(), jpeg.size(), tsy, options);
            ASSERT_TRUE(compressed.ok()) << compressed.message;
            EXPECT_EQ(test_support::first_difference(tsy, expected), -1) << threads << " threads";
        }
    }
}

}  // namespace
