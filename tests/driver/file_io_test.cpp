// Reading inputs and writing outputs through temporary files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include "driver/input_file.h"
#include "driver/output_file.h"
#include "driver/temp_registry.h"
#include "test_support.h"

using namespace tessary::cli;
using test_support::read_file;
using test_support::write_file;
namespace fs = std::filesystem;

namespace {

// The two contents differ in length as well as in bytes, so a partial overwrite of one by the
// other cannot pass for either.
const std::vector<std::uint8_t> OLD = {'o', 'l', 'd'};
const std::vector<std::uint8_t> NEW = {'n', 'e', 'w', '!'};

// Gives each test a folder of its own and a registry with a single slot, which is enough for one
// unfinished output at a time. A test that needs two makes its own registry.
class FileIo : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test_support::make_temp_dir("fileio"); }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        // Directory order is not defined, so the names are sorted to allow comparison with a fixed
        // list. Names with a leading dot are included, which is how forgotten temporary files are
        // noticed.
        std::sort(names.begin(), names.end());
        return names;
    }
    // A finished temporary file holding NEW, made for `final_name`.
    OutputFile finished(const std::string& final_name, const InputData& like = InputData()) {
        OutputFile file;
        // EXPECT and not ASSERT, because a fatal check needs a function that returns void.
        EXPECT_EQ(file.create(path(final_name), registry_.slot(0)), 0);
        EXPECT_EQ(file.write(NEW.data(), NEW.size()), 0);
        // A default InputData describes no real file; a test that passes one filled by
        // read_input_file gets that file's mode and time on the output.
        EXPECT_EQ(file.finish(like), 0);
        return file;
    }
    std::string dir_;
    TempRegistry registry_{1};
};

}  // namespace

TEST_F(FileIo, RegularFilesAreReadWhole) {
    write_file(path("a.bin"), {0xFF, 0xD8, 0x00});
    write_file(path("empty"), {});
    InputData input;
    EXPECT_EQ(read_input_file(path("a.bin"), input), "");
    EXPECT_EQ(input.bytes, (std::vector<std::uint8_t>{0xFF, 0xD8, 0x00}));
    EXPECT_TRUE(input.is_file);
    // The same InputData is used again, so reading an empty file must also clear the three bytes
    // of the previous one.
    EXPECT_EQ(read_input_file(path("empty"), input), "");
    EXPECT_TRUE(input.bytes.empty());
    // A failure is returned as message text that includes the path, not as an error number.
    EXPECT_EQ(read_input_file(path("missing"), input),
              "FileReader: unable to open read stream for " + path("missing"));
}

TEST_F(FileIo, AnythingButARegularFileIsRefusedAtOnce) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);  // would block an ordinary open
    fs::create_directory(path("dir"));
    for (const std::string name : {path("fifo"), path("dir"), std::string("/dev/null")}) {
        // A fresh object for each name, so that is_file cannot carry over from an earlier round.
        InputData input;
        EXPECT_EQ(read_input_file(name, input), "FileReader: unable to read bytes from " + name);
        EXPECT_FALSE(input.is_file);
    }
}

TEST_F(FileIo, TemporaryFileIsOwnerOnlyAndHiddenUntilClaimed) {
    OutputFile file;
    ASSERT_EQ(file.create(path("x.tsy"), registry_.slot(0)), 0);
    const std::vector<std::string> names = listing();
    ASSERT_EQ(names.size(), 1u);
    // The temporary name is built around the final one: a dot in front, then "x.tsy", then a part
    // that the test leaves open. The leading dot hides it from ordinary listings.
    EXPECT_EQ(names[0].rfind(".x.tsy.", 0), 0u) << names[0];
    EXPECT_NE(names[0].find(".tessary-tmp"), std::string::npos) << names[0];
    struct stat status;
    ASSERT_EQ(stat(path(names[0]).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The slot is active exactly while there is something to clean up: set after create and
    // cleared again by discard, together with the file itself.
    EXPECT_TRUE(registry_.slot(0).active.load());
    file.discard();
    EXPECT_TRUE(listing().empty());
    EXPECT_FALSE(registry_.slot(0).active.load());
}

TEST_F(FileIo, ClaimWithoutReplacingNeverTakesAUsedName) {
    write_file(path("x.tsy"), OLD);
    // The link points to nothing, so a check that follows links would call the name free. The
    // claim must still refuse it.
    fs::create_symlink("nowhere", path("dangling.tsy"));
    OutputFile file = finished("x.tsy");
    EXPECT_EQ(file.claim(path("x.tsy"), false), EEXIST);
    EXPECT_EQ(file.claim(path("dangling.tsy"), false), EEXIST);
    // A refused claim leaves the finished file intact, so the caller can go on trying other names
    // with the same object until one is free.
    EXPECT_EQ(file.claim(path("x_.tsy"), false), 0);
    EXPECT_EQ(read_file(path("x.tsy")), OLD);
    EXPECT_EQ(read_file(path("x_.tsy")), NEW);
    // The refused claim must not have written through the link and created its target.
    EXPECT_FALSE(fs::exists(path("nowhere")));
    // Three names and no hidden one: after a successful claim the temporary name is gone.
    EXPECT_EQ(listing(), (std::vector<std::string>{"dangling.tsy", "x.tsy", "x_.tsy"}));
}

TEST_F(FileIo, ReplacingSwapsTheLinkNotItsTarget) {
    write_file(path("victim"), OLD);
    fs::create_symlink("victim", path("x.tsy"));
    OutputFile file = finished("x.tsy");
    // Replacing works on the directory entry. The link "x.tsy" gives way to a regular file, and
    // the file it pointed to keeps its old content.
    EXPECT_EQ(file.claim(path("x.tsy"), true), 0);
    EXPECT_FALSE(fs::is_symlink(path("x.tsy")));
    EXPECT_EQ(read_file(path("x.tsy")), NEW);
    EXPECT_EQ(read_file(path("victim")), OLD);
}

TEST_F(FileIo, DestroyedUnclaimedFileLeavesNothing) {
    write_file(path("x.tsy"), OLD);
    { OutputFile file = finished("x.tsy"); }
    // The closing brace above destroyed the finished but unclaimed file. Its destructor has to
    // remove the temporary file and must leave the existing file of the same final name alone.
    EXPECT_EQ(listing(), std::vector<std::string>{"x.tsy"});
    EXPECT_EQ(read_file(path("x.tsy")), OLD);
}

TEST_F(FileIo, OutputKeepsTheInputsModeAndTime) {
    write_file(path("in.jpg"), OLD);
    // 0640 differs from the 0600 that a temporary file starts with, so a match at the end shows
    // that the mode was really copied.
    ASSERT_EQ(chmod(path("in.jpg").c_str(), 0640), 0);
    // The first entry is the access time, the second the modification time. The 500 nanoseconds
    // catch a copy that keeps whole seconds only.
    const timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("in.jpg").c_str(), times, 0), 0);
    InputData input;
    ASSERT_EQ(read_input_file(path("in.jpg"), input), "");
    OutputFile file = finished("in.tsy", input);
    ASSERT_EQ(file.claim(path("in.tsy"), false), 0);
    struct stat status;
    ASSERT_EQ(stat(path("in.tsy").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(status.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 500);
}

TEST_F(FileIo, RegistryRemovesActiveFilesOnly) {
    // Declared before the two files, so it is destroyed after them and their slots stay valid
    // until then.
    TempRegistry registry(2);
    OutputFile kept, claimed;
    ASSERT_EQ(kept.create(path("a.tsy"), registry.slot(0)), 0);
    ASSERT_EQ(claimed.create(path("b.tsy"), registry.slot(1)), 0);
    ASSERT_EQ(claimed.finish(InputData()), 0);
    ASSERT_EQ(claimed.claim(path("b.tsy"), false), 0);
    // Slot 0 still belongs to an unclaimed file, which is removed. Slot 1 was released by the
    // claim, so b.tsy, by now a real result, must survive.
    registry.remove_all();  // what a terminating signal does
    EXPECT_EQ(listing(), std::vector<std::string>{"b.tsy"});
}
