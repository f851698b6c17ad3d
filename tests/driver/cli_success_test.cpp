// Files that succeed: result lines, timing lines, statistics, exit status 0.
#include "cli_fixture.h"

#include <regex>

using test_support::expected_banner;

namespace {

const std::string SAMPLE = "sample_320x240.jpg";

// The repository's sample photo, beside the test fixtures' folder.
std::string sample_path() { return test_support::fixtures_dir() + "/../../samples/" + SAMPLE; }

// Gives each test a folder that holds just the sample photo, so a listing can show what a run
// added.
class CliSuccess : public CliTest {
protected:
    // The override replaces the base version, so that one has to be called here, before put() uses
    // the folder.
    void SetUp() override {
        CliTest::SetUp();
        put(SAMPLE, test_support::read_file(sample_path()));
    }
};

const std::string DASHES = "----------------------------------------";

}  // namespace

// A step that is added, renamed or moved in the program must be changed in this list as well,
// because the lines are compared exactly and in order.
TEST_F(CliSuccess, CompressAndVerifyAtLevelTwoShowsEveryStep) {
    const auto result = run({"-np", "-v2", "-ver", SAMPLE});
    // The first seven steps make the TSY data. The other eight turn the streams round, rebuild the
    // JPEG from that data and compare it, which is why the table step is listed twice.
    const char* steps[] = {
        "Reading header & image data", "Decompressing JPEG image data", "Checking values range",
        "Adapting DCT precalc. tables", "Applying prediction to DC",    "Calculating zero dist lists",
        "Compressing data to TSY",      "Resetting program",            "Swapping input/output streams",
        "Uncompressing data from TSY",  "Adapting DCT precalc. tables", "Removing prediction from DC",
        "Recompressing JPEG image data", "Merging header & image data", "Verifying output stream",
    };
    std::string lines = "\nProcessing file 1 of 1 \"" + SAMPLE + "\" -> \n" + DASHES;
    // The name is filled up with 32 spaces and cut to 32 columns: "Determining filetype" has 20
    // characters and gets 12 spaces. Five more spaces and "#ms" bring the line to 40, the width of
    // the dashes.
    for (const char* step : {"Determining filetype"}) lines += "\n" + (step + std::string(32, ' ')).substr(0, 32) + "     #ms";
    for (const char* step : steps) lines += "\n" + (step + std::string(32, ' ')).substr(0, 32) + "     #ms";
    lines += "\n" + DASHES + "\n-> Compressing OK\n";
    // Compares just the start of the output. What follows contains the compression ratio, a real
    // number that may change with the coder, so the pattern below checks its form.
    EXPECT_EQ(result.out.substr(0, expected_banner().size() + lines.size()), expected_banner() + lines);
    EXPECT_TRUE(std::regex_search(result.out, std::regex(" time taken  :       # msec\n"
                                                         " byte per ms :       # byte\n"
                                                         " comp\\. ratio :  *[0-9]+\\.[0-9][0-9] %\n\n"
                                                         "\n\n-> 1 file\\(s\\) processed, 0 error\\(s\\), 0 warning\\(s\\)\n")))
        << result.out;
    // Even level 2 writes no list when there is neither an error nor a warning.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(exists("sample_320x240.tsy"));
}

// The first run leaves the .tsy file that the second one reads, so the order matters and a failed
// first run ends the test.
TEST_F(CliSuccess, RoundTripThroughFilesWithNamingAndStatistics) {
    const auto compressed = run({"-np", "-v1", SAMPLE});
    ASSERT_EQ(compressed.status, 0) << compressed.out;
    // The closing "$" makes the statistics the last thing printed. The ratio may have any value
    // with two decimals.
    EXPECT_TRUE(std::regex_search(compressed.out,
                                  std::regex("\"sample_320x240\\.jpg\" -> Compressing -> DONE\n"
                                             " time taken  :       # msec\n"
                                             " byte per ms :       # byte\n"
                                             " comp\\. ratio : +[0-9]+\\.[0-9][0-9] %\n"
                                             "\n\n-> 1 file\\(s\\) processed, 0 error\\(s\\), 0 warning\\(s\\)\n"
                                             " --------------------------------- \n"
                                             " total time        :        # sec\n"
                                             " avrg\\. kbyte per s :        # byte\n"
                                             " avrg\\. comp\\. ratio : +[0-9]+\\.[0-9][0-9] %\n"
                                             " --------------------------------- \n$")))
        << compressed.out;
    // The original still exists, so the restored JPEG gets a unique name.
    const auto restored = run({"-np", "-v0", "sample_320x240.tsy"});
    ASSERT_EQ(restored.status, 0) << restored.out;
    // The restored file is compared with the original, which the second run left in place by
    // adding "_" to its own output name.
    EXPECT_EQ(get("sample_320x240_.jpg"), get(SAMPLE));
    // Level 0 puts the ratio on the file's line, and the summary follows with no lines for time or
    // speed between them.
    EXPECT_TRUE(std::regex_search(restored.out, std::regex("-> Decompressing -> [0-9]+\\.[0-9][0-9]%\n\n-> 1 file")));
}

// The bad file stands between two good ones, so both outputs show that it stopped neither the work
// before it nor the work after it.
TEST_F(CliSuccess, OneFailureAmongThreeFilesGivesStatusOne) {
    put_text("t.txt", "hello");
    put("copy.jpg", get(SAMPLE));
    const auto result = run({"-np", "-v2", SAMPLE, "t.txt", "copy.jpg"});
    // The statistics follow because at least one file succeeded; when every file fails they are
    // left out.
    EXPECT_NE(result.out.find("-> 3 file(s) processed, 1 error(s), 0 warning(s)\n --------------------------------- \n"),
              std::string::npos);
    EXPECT_EQ(result.err, "\n\nfiles with errors:\n------------------\nt.txt (filetype of file \"t.txt\" is unknown)\n");
    // One failed file is enough for status 1, whatever the others did.
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(exists("sample_320x240.tsy"));
    EXPECT_TRUE(exists("copy.tsy"));
}

// With "-" the result takes standard output, so the messages must move to standard error, or they
// would be mixed into the data.
TEST_F(CliSuccess, StandardInputResultGoesToStandardOutput) {
    // Repeating "-v0" changes nothing, so the first round runs without verification and the second
    // one with it.
    for (const char* verify : {"-v0", "-ver"}) {
        const auto result = run({"-v0", verify, "-"}, path(SAMPLE));
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_GE(result.out.size(), 3u);
        EXPECT_EQ(result.out.substr(0, 2), "TY");
        EXPECT_NE(result.err.find("\"STDIN\" -> Compressing -> "), std::string::npos);
        EXPECT_EQ(listing(), std::vector<std::string>{SAMPLE}) << "nothing on disk";
        put("in.tsy", std::vector<std::uint8_t>(result.out.begin(), result.out.end()));
        const auto back = run({"-v0", verify, "-"}, path("in.tsy"));
        // The file must go before the next round, which again expects the sample to be alone in
        // the folder.
        std::remove(path("in.tsy").c_str());
        ASSERT_EQ(back.status, 0) << back.err;
        const auto original = get(SAMPLE);
        // Compares every byte, so a stray message on standard output would fail here as well.
        EXPECT_EQ(back.out, std::string(original.begin(), original.end()));
    }
}

// The ten bytes, A0 to A9, come after the end of the image and are not picture data. They still
// have to be kept for the file to come back whole, and -ver must accept the result.
TEST_F(CliSuccess, AppendedBytesTakePartInTheVerification) {
    auto bytes = get(SAMPLE);
    for (int i = 0; i < 10; ++i) bytes.push_back(static_cast<std::uint8_t>(0xA0 + i));
    put("tail.jpg", bytes);
    const auto result = run({"-np", "-v0", "-ver", "tail.jpg"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_TRUE(exists("tail.tsy"));
}

namespace {

// A fixture whose refinement runs fit no limit: a warning that the file
// does not come back byte for byte.
const std::string WARNING_TEXT = "reconstruction of inefficient coding not supported";

std::vector<std::uint8_t> with_warning() {
    return test_support::read_file(test_support::fixtures_dir() + "/jpeg/warn_refine_no_limit.jpg");
}

}  // namespace

// Without -p a warning is treated as a failure: it counts as an error and not as a warning, gives
// status 1 and leaves no output.
TEST_F(CliSuccess, WarningSkipsTheFileByDefault) {
    put("w.jpg", with_warning());
    const auto result = run({"-np", "-v1", "w.jpg"});
    EXPECT_NE(result.out.find("\"w.jpg\" -> Compressing -> ERROR\n"
                              " Decompressing JPEG image data -> warning (skipped file):\n"
                              " " + WARNING_TEXT + "\n\n\n-> 1 file(s) processed, 1 error(s), 0 warning(s)\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(exists("w.tsy"));
}

// The same input as in the test above, now with -p: the count moves from errors to warnings and
// the output is kept.
TEST_F(CliSuccess, WarningIsIgnoredWithProceedAndAFileNotRestorableIsCounted) {
    // Tolerated with -p, but the runs do not come back as they were.
    put("w.jpg", with_warning());
    const std::string& warning = WARNING_TEXT;
    // Level 2 is needed for the lists on standard error that are checked below.
    const auto result = run({"-np", "-v2", "-p", "w.jpg"});
    EXPECT_NE(result.out.find("\n-> Compressing OK\n"
                              " Decompressing JPEG image data -> warning (ignored):\n"
                              " " + warning + "\n output is not restorable byte for byte\n time taken  :       # msec\n"),
              std::string::npos)
        << result.out;
    // The extra count has a line of its own between the summary and the statistics.
    EXPECT_NE(result.out.find("-> 1 file(s) processed, 0 error(s), 1 warning(s)\n"
                              "-> 1 file(s) not restorable byte for byte\n --------"),
              std::string::npos)
        << result.out;
    // The file is in both lists with the same message: once for the warning, once because its
    // bytes will not come back.
    EXPECT_EQ(result.err, "\n\nfiles with warnings:\n------------------\nw.jpg (" + warning + ")\n"
                          "\n\nfiles not restorable byte for byte:\n------------------\nw.jpg (" + warning + ")\n");
    // A tolerated warning does not change the exit status, even when the file cannot be restored
    // exactly.
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(exists("w.tsy"));
}
