// Output names next to existing files, "-o", and the input never being lost.
#include "cli_fixture.h"

#include <unistd.h>

namespace {

const std::vector<std::uint8_t> OLD = {'o', 'l', 'd'};

}  // namespace

TEST_F(CliTest, ExistingOutputsAreLeftAloneWithoutOverwrite) {
    put("photo.jpg", BARE_SOI);
    put("photo.tsy", OLD);
    put("photo_.tsy", OLD);
    const auto result = run({"-np", "-v0", "photo.jpg"});
    EXPECT_EQ(result.status, 1);
    // The failed output (photo__.tsy) was removed; the others are untouched.
    EXPECT_EQ(listing(), (std::vector<std::string>{"photo.jpg", "photo.tsy", "photo_.tsy"}));
    EXPECT_EQ(get("photo.tsy"), OLD);
    EXPECT_EQ(get("photo_.tsy"), OLD);
}

TEST_F(CliTest, OverwriteKeepsTheExistingOutputWhenTheFileFails) {
    put("photo.jpg", BARE_SOI);
    put("photo.tsy", OLD);
    put("photo_.tsy", OLD);
    const auto result = run({"-np", "-v0", "-o", "photo.jpg"});
    EXPECT_EQ(result.status, 1);
    // photo.tsy was the output; it is replaced only by a file that succeeded.
    EXPECT_EQ(listing(), (std::vector<std::string>{"photo.jpg", "photo.tsy", "photo_.tsy"}));
    EXPECT_EQ(get("photo.tsy"), OLD);
}

struct SelfNamedInput {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string fallback;  // where the output goes instead
};

TEST_F(CliTest, OverwriteNeverTakesTheInputAsOutput) {
    const SelfNamedInput cases[] = {
        {"x.tsy", BARE_SOI, "x_.tsy"},  // a JPEG named like a TSY file
        {"y.jpg", BARE_TY, "y_.jpg"},   // a TSY file named like a JPEG
    };
    for (const auto& c : cases) {
        put(c.name, c.bytes);
        const auto result = run({"-np", "-v0", "-o", c.name});
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(get(c.name), c.bytes) << c.name;
        EXPECT_FALSE(exists(c.fallback)) << "the failed output is removed";
    }
}

TEST_F(CliTest, OverwriteNeverTakesALinkToTheInputAsOutput) {
    put("photo.jpg", BARE_SOI);
    std::filesystem::create_hard_link(path("photo.jpg"), path("photo.tsy"));
    run({"-np", "-v0", "-o", "photo.jpg"});
    EXPECT_EQ(get("photo.jpg"), BARE_SOI);
    EXPECT_EQ(get("photo.tsy"), BARE_SOI);
    EXPECT_FALSE(exists("photo_.tsy"));
}

TEST_F(CliTest, SymlinkedOutputToTheInputIsNotTruncated) {
    put("real.jpg", BARE_SOI);
    std::filesystem::create_symlink("real.jpg", path("a.tsy"));
    std::filesystem::create_symlink("real.jpg", path("a.jpg"));
    run({"-np", "-v0", "-o", "a.jpg"});
    EXPECT_EQ(get("real.jpg"), BARE_SOI);
    EXPECT_TRUE(std::filesystem::is_symlink(path("a.tsy")));
}

TEST_F(CliTest, UnreadableExistingOutputIsNotOverwritten) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    put("photo.jpg", BARE_SOI);
    put("photo.tsy", OLD);
    std::filesystem::permissions(path("photo.tsy"), std::filesystem::perms::owner_write);
    run({"-np", "-v0", "photo.jpg"});
    std::filesystem::permissions(path("photo.tsy"), std::filesystem::perms::owner_all);
    EXPECT_EQ(get("photo.tsy"), OLD);
}
