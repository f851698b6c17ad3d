// "-": standard input as the file, messages on standard error, results on
// standard output only for a file that succeeded.
#include "cli_fixture.h"

using test_support::expected_banner;

TEST_F(CliTest, StandardInputTextFile) {
    // This text is neither a JPEG nor a TSY start, so the run fails at the very first step, the
    // type check.
    put_text("in", "hello");
    const auto result = run({"-v0", "-"}, path("in"));
    EXPECT_EQ(result.out, "");
    // The whole error stream is compared, not a part of it, so the banner, progress line, error
    // report and summary must all leave standard output together once "-" is given.
    EXPECT_EQ(result.err, expected_banner() +
                              "\nProcessing file 1 of 1 \"STDIN\" -> unknown filetype -> ERROR\n"
                              " Determining filetype -> fatal error:\n"
                              " filetype of file \"STDIN\" is unknown\n"
                              "\n\n-> 1 file(s) processed, 1 error(s), 0 warning(s)\n");
    EXPECT_EQ(result.status, 1);  // and no pause, although -np was not given
}

TEST_F(CliTest, EmptyStandardInput) {
    // No input file is passed to run here, so the program meets end of input before it has any
    // bytes to judge the type by.
    const auto result = run({"-v0", "-"});
    EXPECT_NE(result.err.find(" file doesn't contain enough data\n"), std::string::npos);
    EXPECT_EQ(result.out, "");
}

TEST_F(CliTest, FailedStandardInputFileWritesNothingToStandardOutput) {
    for (const auto& bytes : {BARE_SOI, BARE_TY}) {
        put("in", bytes);
        // Repeating "-v0" changes nothing and merely fills the place of "-ver", so the same call
        // runs once without and once with verification.
        for (const char* verify : {"-v0", "-ver"}) {
            const auto result = run({"-v0", verify, "-"}, path("in"));
            EXPECT_EQ(result.out, "") << verify;
            EXPECT_NE(result.err.find("\"STDIN\" -> "), std::string::npos);
            EXPECT_NE(result.err.find("-> ERROR\n"), std::string::npos);
            EXPECT_EQ(result.status, 1);
            // The folder holds just the input put there by the test, so a leftover temporary or
            // output file would show up as a second name.
            EXPECT_EQ(listing(), std::vector<std::string>{"in"}) << "nothing on disk";
        }
    }
}

TEST_F(CliTest, StandardInputListsShowTheStdinName) {
    put_text("in", "hello");
    const auto result = run({"-v2", "-"}, path("in"));
    // At level 2 the failed files are listed again at the end, with the reason in brackets.
    EXPECT_NE(result.err.find("files with errors:\n------------------\nSTDIN (filetype of file \"STDIN\" is unknown)\n"),
              std::string::npos);
}
