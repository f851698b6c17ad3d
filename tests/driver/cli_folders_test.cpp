// Folders on the command line: walked, their JPEG and TSY files processed as
// if each were named.
#include "cli_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Whoever owns nothing here, for the permissions that root ignores.
constexpr unsigned NOBODY = 65534;

// The tag is appended after the end of the photo, so each file has its own bytes. A restored file
// can then be traced to its source, and the extra byte must survive as well.
std::vector<std::uint8_t> sample(int tag) {
    auto bytes = test_support::read_file(test_support::fixtures_dir() + "/../../samples/sample_320x240.jpg");
    bytes.push_back(static_cast<std::uint8_t>(tag));
    return bytes;
}

// The names of the "Processing file" lines of -v0, in order.
std::vector<std::string> processed(const std::string& out) {
    // Static, so that the pattern is compiled once. The group takes what stands between the
    // quotes.
    static const std::regex line(R"re(Processing file \d+ of \d+ "([^"]*)")re");
    std::vector<std::string> names;
    for (auto m = std::sregex_iterator(out.begin(), out.end(), line); m != std::sregex_iterator(); ++m)
        names.push_back((*m)[1]);
    return names;
}

// The warnings are fixed at 0, so a run with a warning does not match this line.
std::string count_line(int files, int errors) {
    return COUNT_LINE_PREFIX + std::to_string(files) + " file(s) processed, " + std::to_string(errors) +
           " error(s), 0 warning(s)\n";
}

class CliFolders : public CliTest {
protected:
    // Makes the missing parents too and accepts a folder that already exists.
    void folder(const std::string& name) const { fs::create_directories(path(name)); }

    // Every file below the scratch directory, with its bytes.
    std::map<std::string, std::vector<std::uint8_t>> tree() const {
        std::map<std::string, std::vector<std::uint8_t>> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            // Cuts off the scratch directory and the slash after it, so the names read as they
            // would on the command line.
            const std::string name = entry.path().string().substr(dir_.size() + 1);
            // Links are sorted out first, because the test for a regular file follows them. Links
            // and folders appear with no bytes: their presence is compared, but not what a link
            // points to.
            files[name] =
                entry.is_symlink() || !entry.is_regular_file() ? std::vector<std::uint8_t>() : get(name);
        }
        return files;
    }

    // Nested folders with files of every kind the walk meets.
    void make_photos() const {
        folder("photos/a");
        folder("photos/z/deep");
        folder("photos/empty");
        folder("other");
        // The file a.jpg stands beside the folder a, which is what tests the sorting.
        put("photos/b.jpg", sample(1));
        put("photos/a.jpg", sample(2));
        put("photos/a/c.jpg", sample(3));
        put("photos/z/deep/e.jpg", sample(4));
        put("photos/Upper.JPEG", sample(5));
        // This photo has no extension and fake.jpg below has only the extension: the content
        // decides, not the name.
        put("photos/no_extension", sample(6));
        put_text("photos/notes.txt", "not a photo");
        put_text("photos/fake.jpg", "not a photo either");
        // One byte and none are both too short for the two bytes a JPEG starts with.
        put("photos/one_byte.jpg", {0xFF});
        put("photos/nothing.jpg", {});
        put("other/linked.jpg", sample(7));
        // A link's target counts from the folder holding the link, so both targets lead out of
        // photos into other.
        fs::create_symlink("../other", path("photos/other_link"));
        fs::create_symlink("../other/linked.jpg", path("photos/link_to_file.jpg"));
        fs::create_symlink("missing.jpg", path("photos/dangling.jpg"));
        // A temporary file another run has left, already starting like a TSY file.
        put_text("photos/.b.tsy.0123abcd.tessary-tmp", "TY");
    }
};

// Names are compared folder by folder, not as whole paths. The folder a sorts before a.jpg and is
// walked in its place, though as plain text "photos/a.jpg" would come before "photos/a/c.jpg".
// Capitals sort before small letters.
const std::vector<std::string> PHOTOS_ORDER = {
    "photos/Upper.JPEG",       "photos/a/c.jpg",      "photos/a.jpg",        "photos/b.jpg",
    "photos/link_to_file.jpg", "photos/no_extension", "photos/z/deep/e.jpg",
};

}  // namespace

TEST_F(CliFolders, WalksNestedFoldersInSortedOrderAndSkipsWhatIsNoPhoto) {
    make_photos();
    for (const char* name : {"photos", "photos/"}) {
        const auto result = run({"-np", "-v0", name});
        EXPECT_EQ(result.status, 0) << result.out;
        // A slash ending the folder's name is not doubled.
        EXPECT_EQ(processed(result.out), PHOTOS_ORDER) << name;
        // The seven photos count; the files passed over add neither to the files nor to the
        // errors.
        EXPECT_NE(result.out.find(count_line(7, 0)), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "");
        for (const char* output : {"photos/Upper.tsy", "photos/a/c.tsy", "photos/no_extension.tsy",
                                   "photos/z/deep/e.tsy", "photos/link_to_file.tsy"}) {
            EXPECT_TRUE(exists(output)) << output;
            // The outputs must go before the second spelling is tried, or the photos would count
            // as done and be skipped.
            fs::remove(path(output));
        }
        fs::remove(path("photos/a.tsy"));
        fs::remove(path("photos/b.tsy"));
    }
    // Nothing was written through the link to a folder, nor to the link's target.
    EXPECT_FALSE(exists("other/linked.tsy"));
    // The walk passed over this file, so it has no output.
    EXPECT_FALSE(exists("photos/fake.tsy"));
    EXPECT_EQ(get("photos/.b.tsy.0123abcd.tessary-tmp"), std::vector<std::uint8_t>({'T', 'Y'}));
}

TEST_F(CliFolders, NamedFilesAndFoldersKeepTheirPlaces) {
    folder("photos");
    put("photos/x.jpg", sample(1));
    put("first.jpg", sample(2));
    put_text("last.txt", "named, so an error as ever");
    // The folder's photo takes the folder's place between the named files. Being named, last.txt
    // and missing are not passed over: four files, two errors.
    const auto result = run({"-np", "-v0", "first.jpg", "photos", "last.txt", "missing"});
    EXPECT_EQ(processed(result.out),
              (std::vector<std::string>{"first.jpg", "photos/x.jpg", "last.txt", "missing"}));
    EXPECT_NE(result.out.find(count_line(4, 2)), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("filetype of file \"last.txt\" is unknown"), std::string::npos);
    EXPECT_EQ(result.status, 1);
}

TEST_F(CliFolders, FolderWithoutPhotosIsAnEmptyBatch) {
    folder("empty/inner");
    put_text("empty/inner/notes.txt", "nothing");
    // A folder with nothing to do is no error at any of these levels, and no file line appears.
    for (const char* level : {"-v0", "-vp", "-v2"}) {
        const auto result = run({"-np", level, "empty"});
        EXPECT_EQ(result.status, 0) << level;
        EXPECT_NE(result.out.find(count_line(0, 0)), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("Processing"), std::string::npos) << result.out;
    }
}

TEST_F(CliFolders, UnreadableSubfolderIsReportedAndTheRestDone) {
    folder("photos/private");
    put("photos/a.jpg", sample(1));
    put("photos/private/p.jpg", sample(2));
    put("photos/z.jpg", sample(3));
    // The user running the program must be able to write the outputs.
    for (const char* name : {"", "photos"}) fs::permissions(path(name), fs::perms::all);
    // With no permission left the folder can be seen but not opened.
    fs::permissions(path("photos/private"), fs::perms::none);
    for (const char* jobs : {"-j1", "-j4"}) {
        const std::vector<std::string> args = {"-np", "-v0", jobs, "photos"};
        // Root could read the folder regardless, so in that case the program runs as another user.
        const auto result = geteuid() == 0 ? test_support::run_tessary_as(NOBODY, args, dir_) : run(args);
        // The program's folder may be closed to others (a build below /root).
        if (result.status == test_support::EXEC_FAILED_STATUS)
            GTEST_SKIP() << "the program cannot be run as an unprivileged user here";
        EXPECT_EQ(result.status, 1) << result.out;
        // The closed folder appears under its own name where its photos would have stood, and the
        // walk goes on after it.
        EXPECT_EQ(processed(result.out),
                  (std::vector<std::string>{"photos/a.jpg", "photos/private", "photos/z.jpg"}));
        EXPECT_NE(result.out.find("FileReader: unable to open read stream for photos/private\n"),
                  std::string::npos)
            << result.out;
        // Two photos and the folder itself make three, and the folder is the one error.
        EXPECT_NE(result.out.find(count_line(3, 1)), std::string::npos) << result.out;
        EXPECT_TRUE(exists("photos/a.tsy") && exists("photos/z.tsy")) << jobs;
        // Removed so that the next round has both photos to do again.
        fs::remove(path("photos/a.tsy"));
        fs::remove(path("photos/z.tsy"));
    }
    // Given back before the check below, since a closed folder could not be looked into, nor
    // cleared away after the test by an ordinary user.
    fs::permissions(path("photos/private"), fs::perms::owner_all);
    EXPECT_FALSE(exists("photos/private/p.tsy"));
}

// A second run over the same folder finds every file beside its partner and
// does nothing; nor does a run after files of both types came back.
TEST_F(CliFolders, SecondRunDoesNotDoubleTheFolder) {
    for (const char* jobs : {"-j1", "-j4"}) {
        folder("album/sub");
        put("album/x.jpg", sample(1));
        put("album/x.jpeg", sample(2));  // also wants x.tsy: gets x_.tsy
        put("album/sub/y.jpg", sample(3));
        put("elsewhere.jpg", sample(4));
        ASSERT_EQ(run({"-np", "-v0", "elsewhere.jpg"}).status, 0);
        // Moved in without its JPEG, so the folder holds a TSY file that still has to be restored.
        fs::rename(path("elsewhere.tsy"), path("album/restore.tsy"));
        auto first = run({"-np", "-v0", jobs, "album"});
        EXPECT_EQ(processed(first.out), (std::vector<std::string>{"album/restore.tsy", "album/sub/y.jpg",
                                                                  "album/x.jpeg", "album/x.jpg"}))
            << jobs;
        EXPECT_EQ(first.status, 0) << first.out;
        // The tag 4 shows that the file came from the TSY file moved in, not from another photo of
        // the album.
        EXPECT_EQ(get("album/restore.jpg"), sample(4));
        EXPECT_TRUE(exists("album/x.tsy") && exists("album/x_.tsy") && exists("album/sub/y.tsy"));
        // Taken once after the first run; both later runs must leave exactly these names and
        // bytes.
        const auto after_first = tree();
        for (int again = 0; again < 2; ++again) {
            const auto second = run({"-np", "-v0", jobs, "album"});
            EXPECT_EQ(second.status, 0) << second.out;
            EXPECT_NE(second.out.find(count_line(0, 0)), std::string::npos) << second.out;
            EXPECT_EQ(tree(), after_first) << jobs;
        }
        // Named, a file is processed as ever.
        const auto named = run({"-np", "-v0", jobs, "album/x.jpg"});
        EXPECT_EQ(named.status, 0);
        // Both x.tsy and x_.tsy exist by now, so the name grows by another underscore instead of
        // replacing either.
        EXPECT_TRUE(exists("album/x__.tsy"));
        // The next number of jobs starts again from an empty place.
        fs::remove_all(path("album"));
    }
}

// Checking writes nothing, so every file of the folder is checked, pairs too;
// the same for listing.
TEST_F(CliFolders, TestAndListTakeEveryFile) {
    folder("album");
    put("album/x.jpg", sample(1));
    // This run puts x.tsy beside x.jpg, a pair that an ordinary second run would skip.
    ASSERT_EQ(run({"-np", "-v0", "album"}).status, 0);
    const auto tested = run({"-np", "-v0", "--test", "album"});
    EXPECT_EQ(processed(tested.out), (std::vector<std::string>{"album/x.jpg", "album/x.tsy"}));
    EXPECT_EQ(tested.status, 0);
    const auto listed = run({"--list", "album"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("album/x.jpg"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("album/x.tsy"), std::string::npos) << listed.out;
}

TEST_F(CliFolders, SameMessagesAndOutputsWithAndWithoutJobs) {
    for (const char* level : {"-v0", "-v1", "-v2", "-vp"}) {
        make_photos();
        const auto alone = run({"-np", "-p", level, "photos"});
        const auto files_alone = tree();
        // Everything goes, outputs and sources, so that the second run meets the same folder; the
        // first run's outputs would make it skip the photos.
        fs::remove_all(path("photos"));
        fs::remove_all(path("other"));
        make_photos();
        const auto parallel = run({"-np", "-p", "-j4", level, "photos"});
        // The two outputs must be equal as text, with timings masked by the fixture. Files
        // finished out of order by the four threads must still be reported in the order of a run
        // without jobs.
        EXPECT_EQ(parallel.out, alone.out) << level;
        EXPECT_EQ(parallel.err, alone.err) << level;
        EXPECT_EQ(parallel.status, alone.status) << level;
        // Names and bytes must agree too, so the number of jobs may not change what is written or
        // where.
        EXPECT_EQ(tree(), files_alone) << level;
        fs::remove_all(path("photos"));
        fs::remove_all(path("other"));
    }
}

TEST_F(CliFolders, HelpTellsOfFolders) {
    // Looks for the start of the line only, so the wording after it may change.
    const auto result = run({"--help"});
    EXPECT_NE(result.out.find(" [folder] every JPEG and TSY file below it"), std::string::npos) << result.out;
}
