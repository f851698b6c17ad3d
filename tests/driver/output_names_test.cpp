/*
 * Checks how output names are derived from input names and how the driver tells whether two names
 * mean the same file. Replacing an extension and taking a stem or folder are tested on plain
 * strings. Finding a free name and comparing files depend on what exists on disk, so those tests
 * use a fixture that makes a temporary folder before each test and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/output_names.h"
#include "test_support.h"

using namespace tessary::cli;
using test_support::write_file;

namespace {

class OutputNames : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test_support::make_temp_dir("names"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

struct NameCase {
    const char* name;
    const char* ext;
    const char* expected;
};

}  // namespace

TEST(ReplaceExtension, OnlyTheLastComponentHasAnExtension) {
    // A dot in a folder name does not start an extension: cutting "photos.2024/IMG0001" at its
    // last dot would give "photos.tsy". A leading dot does count, so ".hidden" has an empty stem.
    const NameCase cases[] = {
        {"photo.jpg", "tsy", "photo.tsy"},
        {"photo", "tsy", "photo.tsy"},
        {"album.d/photo", "tsy", "album.d/photo.tsy"},
        {"photos.2024/IMG0001", "tsy", "photos.2024/IMG0001.tsy"},
        {"photos.2024/IMG0001.jpg", "tsy", "photos.2024/IMG0001.tsy"},
        {"../img", "tsy", "../img.tsy"},
        {"./x.y/z.tsy", "jpg", "./x.y/z.jpg"},
        {"a.b.c", "jpg", "a.b.jpg"},
        {".hidden", "jpg", ".jpg"},
        {"", "jpg", ".jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(replace_extension(c.name, c.ext), c.expected) << c.name;
}

TEST(NameStem, EveryUniqueNameOfAFileSharesItsStem) {
    EXPECT_EQ(name_stem("dir.x/photo.jpg"), "photo");
    // Trailing underscores are dropped as well as the extension, so photo.tsy, photo_.tsy and
    // photo__.tsy share the stem "photo".
    EXPECT_EQ(name_stem("dir.x/photo__.tsy"), "photo");
    EXPECT_EQ(name_stem("photo_"), "photo");
    EXPECT_EQ(name_stem("p.ext7"), "p");
    EXPECT_EQ(folder_of("a/b/c.jpg"), "a/b");
    EXPECT_EQ(folder_of("c.jpg"), ".");
    EXPECT_EQ(folder_of("/c.jpg"), "/");
}

TEST_F(OutputNames, UniqueNamesInsertUnderscoresBeforeTheExtension) {
    EXPECT_EQ(make_unique_name(path("photo.jpg"), "tsy"), path("photo.tsy"));
    write_file(path("photo.tsy"), {});
    write_file(path("photo_.tsy"), {});
    EXPECT_EQ(make_unique_name(path("photo.jpg"), "tsy"), path("photo__.tsy"));
    write_file(path("photo.jpg"), {});
    // Just the wanted extension matters: photo.jpg is taken by now, while the two existing .tsy
    // files do not push the name further.
    EXPECT_EQ(make_unique_name(path("photo.tsy"), "jpg"), path("photo_.jpg"));
}

TEST_F(OutputNames, UniqueNamesStayInADottedFolder) {
    std::filesystem::create_directory(path("f.d"));
    write_file(path("f.d/img.tsy"), {});
    EXPECT_EQ(make_unique_name(path("f.d/img"), "tsy"), path("f.d/img_.tsy"));
}

TEST_F(OutputNames, AnythingAtANameTakesIt) {
    // The target does not exist, so a check that follows links would take this name for free.
    std::filesystem::create_symlink(path("nowhere"), path("dangling.tsy"));
    std::filesystem::create_directory(path("folder.tsy"));
    EXPECT_EQ(make_unique_name(path("dangling.jpg"), "tsy"), path("dangling_.tsy"));
    EXPECT_EQ(make_unique_name(path("folder.jpg"), "tsy"), path("folder_.tsy"));
    // A name too long to exist ends the search instead of growing forever.
    const std::string long_name = path(std::string(300, 'n') + ".jpg");
    // 300 characters exceed the 255 that common file systems allow for one component; the name
    // comes back without an underscore.
    EXPECT_EQ(make_unique_name(long_name, "tsy"), replace_extension(long_name, "tsy"));
}

TEST_F(OutputNames, SameFileFollowsLinks) {
    write_file(path("a.jpg"), {1});
    std::filesystem::create_hard_link(path("a.jpg"), path("hard.tsy"));
    // A relative link target is resolved from the link's own folder, so it is given without
    // path().
    std::filesystem::create_symlink("a.jpg", path("soft.tsy"));
    // Same content as a.jpg, to show that equal bytes do not make two names the same file.
    write_file(path("other.tsy"), {1});
    EXPECT_TRUE(same_file(path("a.jpg"), path("hard.tsy")));
    EXPECT_TRUE(same_file(path("a.jpg"), path("soft.tsy")));
    EXPECT_FALSE(same_file(path("a.jpg"), path("other.tsy")));
    EXPECT_FALSE(same_file(path("a.jpg"), path("missing.tsy")));
}
