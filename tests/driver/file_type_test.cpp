/*
 * Exercises the step that looks at an input's first bytes, decides between JPEG and TSY, and opens
 * a writer under a matching output name. The step takes its input from the driver's globals and
 * leaves its results there, so the fixture resets them around each test and detect fills in the
 * file list before the call. The name helpers are also tested directly, with real files and links
 * in a temporary folder standing for names already in use.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/file_type.h"
#include "driver_globals.h"
#include "jpeg/image_state.h"
#include "test_support.h"

using namespace tessary;
using test_support::read_file;
using test_support::write_file;

namespace {

class FileType : public ::testing::Test {
protected:
    void SetUp() override {
        reset_driver_globals();
        dir_ = test_support::make_temp_dir("filetype");
    }
    void TearDown() override {
        // Comes before the folder is removed, since it closes the reader and writer that may still
        // have files open there.
        reset_driver_globals();
        std::filesystem::remove_all(dir_);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Runs the type step on `name` as the only file.
    bool detect(const std::string& name) {
        // Sets just the list, the position and the error level. Names and type from an earlier
        // call stay, which the last test relies on.
        file_names = {name};
        file_count = 1;
        current_file = 0;
        error_level = 0;
        return determine_file_type();
    }
    std::string dir_;
};

}  // namespace

TEST(ReplaceExtension, Cases) {
    EXPECT_EQ(replace_extension("photo.jpg", "tsy"), "photo.tsy");
    EXPECT_EQ(replace_extension("photo", "tsy"), "photo.tsy");
    EXPECT_EQ(replace_extension("album.d/photo", "tsy"), "album.tsy");
    // Only the part after the last dot is exchanged, so earlier dots stay. A name without a dot
    // gets the extension appended.
    EXPECT_EQ(replace_extension("a.b.c", "jpg"), "a.b.jpg");
    EXPECT_EQ(replace_extension(".hidden", "jpg"), ".jpg");
    EXPECT_EQ(replace_extension("", "jpg"), ".jpg");
}

TEST_F(FileType, UniqueNamesInsertUnderscoresBeforeTheLastDot) {
    EXPECT_EQ(make_unique_name(path("photo.jpg"), "tsy"), path("photo.tsy"));
    write_file(path("photo.tsy"), {});
    write_file(path("photo_.tsy"), {});
    // One underscore is added per name in use: photo.tsy and photo_.tsy both exist, so the third
    // try, photo__.tsy, is returned.
    EXPECT_EQ(make_unique_name(path("photo.jpg"), "tsy"), path("photo__.tsy"));
    write_file(path("photo.jpg"), {});
    EXPECT_EQ(make_unique_name(path("photo.tsy"), "jpg"), path("photo_.jpg"));
}

TEST_F(FileType, UniqueNamesCountDanglingLinksAsTaken) {
    // The link's target does not exist, so the search has to look at the link itself; otherwise it
    // would return photo.tsy.
    std::filesystem::create_symlink(path("nowhere"), path("photo.tsy"));
    EXPECT_EQ(make_unique_name(path("photo.jpg"), "tsy"), path("photo_.tsy"));
}

TEST_F(FileType, JpegGetsAUniqueTsyWriter) {
    write_file(path("photo.jpg"), {0xFF, 0xD8, 0xFF, 0xD9});
    write_file(path("photo.tsy"), {1});
    // Cleared first so that the check for true below proves that the type step set it.
    auto_settings_flag = false;
    ASSERT_TRUE(detect(path("photo.jpg")));
    EXPECT_EQ(file_type, FILE_TYPE_JPEG);
    EXPECT_EQ(jpeg_file_name, path("photo.jpg"));
    EXPECT_EQ(tsy_file_name, path("photo_.tsy"));
    EXPECT_TRUE(auto_settings_flag);
    EXPECT_EQ(input_reader->bytes_consumed(), 2u);  // SOI consumed
    // The output file exists as soon as the type is known, before anything has been written to it.
    EXPECT_TRUE(std::filesystem::exists(path("photo_.tsy")));
    EXPECT_EQ(read_file(path("photo.tsy")), std::vector<std::uint8_t>{1});
}

TEST_F(FileType, TsyWithOverwriteTruncatesTheJpeg) {
    write_file(path("photo.tsy"), {'T', 'Y', 25});
    write_file(path("photo.jpg"), {1, 2, 3});
    overwrite_existing = true;
    ASSERT_TRUE(detect(path("photo.tsy")));
    EXPECT_EQ(file_type, FILE_TYPE_TSY);
    EXPECT_EQ(tsy_file_name, path("photo.tsy"));
    EXPECT_EQ(jpeg_file_name, path("photo.jpg"));
    // Closes the writer before the file is read. Nothing was written, so an empty file shows that
    // the three old bytes were cut off on opening.
    output_writer.reset();
    EXPECT_TRUE(read_file(path("photo.jpg")).empty());
}

TEST_F(FileType, OverwriteFallsBackWhenTheOutputIsTheInput) {
    // The content is a JPEG start despite the name, so the output name would be x.tsy again.
    // Overwriting would destroy the input, and a unique name is used even though overwriting is
    // on.
    write_file(path("x.tsy"), {0xFF, 0xD8});
    overwrite_existing = true;
    ASSERT_TRUE(detect(path("x.tsy")));
    EXPECT_EQ(tsy_file_name, path("x_.tsy"));
    EXPECT_EQ(read_file(path("x.tsy")), (std::vector<std::uint8_t>{0xFF, 0xD8}));
}

TEST_F(FileType, FailedWriterRecordsNoOutputName) {
    write_file(path("x.jpg"), {0xFF, 0xD8});
    // A folder in place of the output makes opening fail. Overwriting must be on as well, or the
    // step would avoid the name and choose x_.tsy.
    std::filesystem::create_directory(path("x.tsy"));
    overwrite_existing = true;
    EXPECT_FALSE(detect(path("x.jpg")));
    // The type is settled before the writer is opened, so it remains known after the failure while
    // the output name stays empty.
    EXPECT_EQ(file_type, FILE_TYPE_JPEG);
    EXPECT_EQ(tsy_file_name, "");
    EXPECT_EQ(error_level, 2);
    EXPECT_EQ(std::string(error_message), "Unable to open " + path("x.tsy") + " for writing.");
}

TEST_F(FileType, NamesOfThePreviousFileAreCleared) {
    write_file(path("x.jpg"), {0xFF, 0xD8});
    ASSERT_TRUE(detect(path("x.jpg")));
    // No reset happens between the two calls, so the type step itself must clear the names and
    // type before it tries to open the input.
    EXPECT_FALSE(detect(path("missing")));
    EXPECT_EQ(jpeg_file_name, "");
    EXPECT_EQ(tsy_file_name, "");
    EXPECT_EQ(file_type, FILE_TYPE_UNKNOWN);
    EXPECT_EQ(std::string(error_message), "FileReader: unable to open read stream for " + path("missing"));
}
