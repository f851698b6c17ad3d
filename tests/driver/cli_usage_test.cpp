/*
 * Checks what the program prints when there is nothing it can code, and how it treats the pause
 * and the partition count. The screen tests compare banner and usage text exactly, so a change to
 * either must be made here too. A bad partition count ends in the same screen, with one line about
 * the switch before it. The last test goes the other way and sends a photo through each accepted
 * form of the switch and back.
 */
#include "cli_fixture.h"

#include <regex>

using test_support::expected_banner;

namespace {

// Starts with a newline because it is joined directly to the banner or to the line about a bad
// switch.
const std::string USAGE_SCREEN =
    "\n"
    "Website: https://tessary.example.org\n"
    "Email  : tessary@example.org\n"
    "\n"
    "Usage: tessary [switches] [filename(s)]\n"
    "\n"
    " [-ver]   verify files after processing\n"
    " [-v?]    set level of verbosity (max: 2) (def: 0)\n"
    " [-np]    no pause after processing files\n"
    " [-o]     overwrite existing files\n"
    " [-p]     proceed on warnings\n"
    " [-d]     discard meta-info\n"
    "\n"
    "Examples: \"tessary -v1 -o baboon.tsy\"\n"
    "          \"tessary -p *.jpg\"\n";

}  // namespace

TEST_F(CliTest, NoArgumentsShowsBannerAndUsage) {
    const auto result = run({});
    EXPECT_EQ(result.out, expected_banner() + USAGE_SCREEN);
    EXPECT_EQ(result.err, "");
    // The system keeps the low eight bits of an exit status, so -1 arrives as 255, distinct from
    // the 1 of a failed file.
    EXPECT_EQ(result.status, 255);  // -1
}

TEST_F(CliTest, SwitchesAloneStillShowUsage) {
    const auto result = run({"-np", "-o", "-p", "-d", "-ver", "-v2", "-vp"});
    EXPECT_EQ(result.out, expected_banner() + USAGE_SCREEN);
    EXPECT_EQ(result.status, 255);
}

// Uses the raw output and checks the form of the date, not its value. A day below 10 must be
// padded with a space, as __DATE__ does it.
TEST_F(CliTest, BannerDateIsTheBuildDate) {
    const auto raw = test_support::run_tessary({}, dir_);
    EXPECT_TRUE(std::regex_search(raw.out, std::regex(R"(\(... [ 1-3][0-9] 20[0-9][0-9]\))")));
}

TEST_F(CliTest, NoPauseWithoutATerminal) {
    // Standard input is /dev/null and the messages go to a file: nobody
    // could see the prompt or answer it.
    put_text("t.txt", "text");
    // -np is left out on purpose, since it would suppress the prompt by itself.
    const auto result = run({"-v0", "t.txt"});
    EXPECT_EQ(result.out.find("press ENTER"), std::string::npos);
    EXPECT_EQ(result.status, 1);
}

// Covers zero, a non-number, an empty value and one above the limit of 4096. The photo is valid
// and named before the switch, so an empty result shows that all arguments are checked before any
// file is coded.
TEST_F(CliTest, BadPartitionCountsShowUsageAndCodeNothing) {
    put("a.jpg", test_support::read_file(test_support::fixtures_dir() + "/../../samples/sample_320x240.jpg"));
    for (const char* bad : {"--partitions=0", "--partitions=x", "--partitions=", "--partitions=4097"}) {
        const auto result = run({"-np", "-v0", "a.jpg", bad});
        EXPECT_EQ(result.out, expected_banner() + "\nswitch \"" + bad +
                                  "\" needs a partition count from 1 to 4096\n" + USAGE_SCREEN);
        EXPECT_EQ(result.status, 255) << bad;
        EXPECT_EQ(listing(), std::vector<std::string>{"a.jpg"}) << bad;
    }
}

TEST_F(CliTest, PartitionCountsCodeFilesThatComeBack) {
    const auto jpeg = test_support::read_file(test_support::fixtures_dir() + "/../../samples/sample_320x240.jpg");
    put("plain.jpg", jpeg);
    // Coded without the switch, as the reference for a count of 1.
    ASSERT_EQ(run({"-np", "-v0", "plain.jpg"}).status, 0);
    for (const char* count : {"--partitions=1", "--partitions=2", "--partitions=4096", "--partitions"}) {
        put("a.jpg", jpeg);
        ASSERT_EQ(run({"-np", "-v0", "-ver", count, "a.jpg"}).status, 0) << count;
        // Frees the name, so that decoding a.tsy writes a.jpg and not a_.jpg.
        std::filesystem::remove(path("a.jpg"));
        // One partition must give the same bytes as no switch at all.
        if (std::string(count) == "--partitions=1") EXPECT_EQ(get("a.tsy"), get("plain.tsy"));
        ASSERT_EQ(run({"-np", "-v0", "a.tsy"}).status, 0) << count;
        EXPECT_EQ(get("a.jpg"), jpeg) << count;
        std::filesystem::remove(path("a.jpg"));
        // If a.tsy stayed, the next round would write a_.tsy and then decode the old file, testing
        // the wrong count.
        std::filesystem::remove(path("a.tsy"));
    }
}
