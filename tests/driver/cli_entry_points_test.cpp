// --help, --version, --test, --list and "--".
#include "cli_fixture.h"

#include <regex>

using test_support::expected_banner;

namespace {

const std::string SAMPLE = "sample_320x240.jpg";

std::vector<std::uint8_t> sample() {
    return test_support::read_file(test_support::fixtures_dir() + "/../../samples/" + SAMPLE);
}

}  // namespace

TEST_F(CliTest, HelpShowsEverySwitchAndSucceeds) {
    // The file named here does not exist; success shows that the help is given without processing
    // it.
    const auto result = run({"--help", "ignored.jpg"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.substr(0, expected_banner().size()), expected_banner());
    for (const char* line :
         {" [-ver]   verify files after processing\n", " [-j?]    use up to ? threads", " [--test]",
          " [--list]", " [--partitions=?] split each photo", " [--help]", " [--version]", " [--]     end of switches"})
        EXPECT_NE(result.out.find(line), std::string::npos) << line;
    // The scratch directory starts empty and must stay so.
    EXPECT_EQ(listing(), std::vector<std::string>{});
}

TEST_F(CliTest, VersionIsOneLine) {
    const auto result = run({"--version"});
    // The whole output is compared, so a banner or a second line would fail the test.
    EXPECT_EQ(result.out, "tessary 2.5k\n");
    EXPECT_EQ(result.status, 0);
}

TEST_F(CliTest, TestChecksBothDirectionsAndWritesNothing) {
    put("a.jpg", sample());
    // Two bytes that only start like a JPEG make the second file fail, which gives the one error
    // among two files and the status 1.
    put("b.jpg", BARE_SOI);
    const auto result = run({"-np", "-v2", "--test", "a.jpg", "b.jpg"});
    EXPECT_NE(result.out.find("\nVerifying output stream              #ms\n----"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("-> 2 file(s) processed, 1 error(s), 0 warning(s)\n"), std::string::npos);
    EXPECT_EQ(result.status, 1);
    // The good photo leaves no TSY file behind either.
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(CliTest, ListDescribesEachFileFromItsHeaders) {
    put("a.jpg", sample());
    ASSERT_EQ(run({"-np", "-v0", "a.jpg"}).status, 0);
    // A text file has neither start, so it goes to the error output while the other two are still
    // listed.
    put_text("t.txt", "hello");
    const auto result = run({"--list", "a.jpg", "a.tsy", "t.txt"});
    // The pattern fixes what is known of the sample, such as its 10208 bytes and 320x240 size, and
    // leaves open what depends on the encoder. The classes that exclude a line end keep each
    // file's description on one line.
    EXPECT_TRUE(
        std::regex_search(result.out, std::regex("^a\\.jpg: JPEG, 10208 bytes, 320x240, 3 component\\(s\\), "
                                                 "sampling [0-9]x[0-9] 1x1 1x1, [a-z]+, [0-9]+ scan\\(s\\), "
                                                 "restart interval [0-9]+\n"
                                                 "a\\.tsy: TSY, [0-9]+ bytes, 320x240, 3 component\\(s\\), "
                                                 "[^\n]*, settings [^\n]+\n$")))
        << result.out;
    EXPECT_EQ(result.err, "t.txt: filetype of file \"t.txt\" is unknown\n");
    EXPECT_EQ(result.status, 1);
}

TEST_F(CliTest, DoubleDashMakesASwitchAFileName) {
    // Without the double dash this name would be read as a switch. The bytes cannot be decoded, so
    // the error line with the name in it is proof enough that it was taken as a file.
    put("-v1", BARE_SOI);
    const auto result = run({"-np", "-v0", "--", "-v1"});
    EXPECT_NE(result.out.find("\nProcessing file 1 of 1 \"-v1\" -> Compressing -> ERROR\n"),
              std::string::npos)
        << result.out;
}
