// Per-file lines, problem lines and the summary for files that fail, at each
// verbosity level.
#include "cli_fixture.h"

#include <regex>

using test_support::expected_banner;

namespace {

// Holds the name t.txt, so it fits tests that put a file of that name. "hello" is long enough for
// the type check but starts with neither known pair of bytes, hence "unknown" and not "enough
// data".
const std::string TEXT_FILE_PROBLEM =
    " Determining filetype -> fatal error:\n"
    " filetype of file \"t.txt\" is unknown\n";

// The two leading newlines follow a problem text that already ends its own line, so two blank
// lines stand before the summary.
const std::string ONE_ERROR_COUNT = "\n\n-> 1 file(s) processed, 1 error(s), 0 warning(s)\n";

// 40 columns, the width of a step line: a name padded to 32, three spaces and the five letters of
// ERROR.
const std::string DASHES = "----------------------------------------";

// Builds a bar of 36 cells, with the first `filled` ones as a square and the rest as spaces. A
// square is three bytes in UTF-8, so progress_bar(36) is 110 bytes long with its brackets although
// it shows 38 columns.
std::string progress_bar(int filled) {
    std::string bar = "[";
    for (int i = 0; i < 36; ++i) bar += i < filled ? "\xE2\x96\xA0" : " ";
    return bar + "]";
}

}  // namespace

// Compares the whole of standard output, so an extra line or a changed blank line fails too. At
// this level the result stands on the same line as the file name, and the problem follows as two
// indented lines.
TEST_F(CliTest, TextFileAtLevelZero) {
    put_text("t.txt", "hello");
    const auto result = run({"-np", "-v0", "t.txt"});
    EXPECT_EQ(result.out, expected_banner() + "\nProcessing file 1 of 1 \"t.txt\" -> unknown filetype -> ERROR\n" +
                              TEXT_FILE_PROBLEM + ONE_ERROR_COUNT);
    EXPECT_EQ(result.err, "");  // no lists at level 0
    EXPECT_EQ(result.status, 1);
}

TEST_F(CliTest, TextFileAtLevelOne) {
    put_text("t.txt", "hello");
    const auto result = run({"-np", "-v1", "t.txt"});
    EXPECT_EQ(result.out, expected_banner() + "\nProcessing file 1 of 1 \"t.txt\" -> unknown filetype -> ERROR\n" +
                              TEXT_FILE_PROBLEM + ONE_ERROR_COUNT);
    EXPECT_EQ(result.err, "");  // no lists at level 1; no statistics when all failed
    EXPECT_EQ(result.status, 1);
}

// Here the result line comes after a framed table of steps. The type step is the one that fails,
// so the table has a single row, ending in ERROR in place of a time.
TEST_F(CliTest, TextFileAtLevelTwo) {
    put_text("t.txt", "hello");
    const auto result = run({"-np", "-v2", "t.txt"});
    // The lone "\n" after the problem text is one blank line more than at levels 0 and 1.
    EXPECT_EQ(result.out, expected_banner() + "\nProcessing file 1 of 1 \"t.txt\" -> \n" + DASHES +
                              "\nDetermining filetype               ERROR"
                              "\n" + DASHES + "\n-> unknown filetype ERROR\n" + TEXT_FILE_PROBLEM + "\n" +
                              ONE_ERROR_COUNT);
    // The list repeats the message but leaves out the step, and goes to standard error while the
    // problem lines stay on standard output.
    EXPECT_EQ(result.err,
              "\n\nfiles with errors:\n------------------\nt.txt (filetype of file \"t.txt\" is unknown)\n");
    EXPECT_EQ(result.status, 1);
}

// Without a -v switch the bar takes the place of the per-file lines. The problem text is then
// missing from standard output, and the list on standard error is where the reason can be read.
TEST_F(CliTest, TextFileWithProgressBar) {
    put_text("t.txt", "hello");
    const auto result = run({"-np", "t.txt"});
    // Not a terminal: the bar is written once, complete, at the end.
    EXPECT_EQ(result.out, expected_banner() + "Processed  1 of  1 files " + progress_bar(36) + "\r" + ONE_ERROR_COUNT);
    EXPECT_EQ(result.err,
              "\n\nfiles with errors:\n------------------\nt.txt (filetype of file \"t.txt\" is unknown)\n");
}

// The output must equal banner, one bar and summary, so a bar drawn after the first or second file
// would break the comparison. The files differ in content but all fail, which shows that failed
// files count as processed.
TEST_F(CliTest, ProgressBarToAFileIsWrittenOnceAtTheEnd) {
    put_text("a.txt", "x1");
    put_text("b.txt", "x2");
    put_text("c.txt", "x3");
    const auto result = run({"-np", "a.txt", "b.txt", "c.txt"});
    const std::string expected = "Processed  3 of  3 files " + progress_bar(36) + "\r";
    EXPECT_EQ(result.out, expected_banner() + expected + "\n\n-> 3 file(s) processed, 3 error(s), 0 warning(s)\n");
}

// One input for the type check, with the message it must fail with.
struct TooLittleOrUnknown {
    std::vector<std::uint8_t> bytes;
    std::string message;
};

// The type check needs two bytes. With none or one it reports too little data, even if that one
// byte could start a known type. With two or more it compares the pair: FF D9 and 54 5A have a
// right first byte and a wrong second one, and D8 FF is the JPEG start marker the wrong way round.
TEST_F(CliTest, ShortOrUnknownInputsFailInTheTypeStep) {
    const TooLittleOrUnknown cases[] = {
        {{}, "file doesn't contain enough data"},
        {{0xFF}, "file doesn't contain enough data"},
        {{'T'}, "file doesn't contain enough data"},
        {{0xFF, 0xD9, 0x00}, "filetype of file \"in.bin\" is unknown"},
        {{0x54, 0x5A}, "filetype of file \"in.bin\" is unknown"},
        {{0xD8, 0xFF}, "filetype of file \"in.bin\" is unknown"},
    };
    for (const auto& c : cases) {
        put("in.bin", c.bytes);
        const auto result = run({"-np", "-v0", "in.bin"});
        EXPECT_EQ(result.out, expected_banner() +
                                  "\nProcessing file 1 of 1 \"in.bin\" -> unknown filetype -> ERROR\n"
                                  " Determining filetype -> fatal error:\n " +
                                  c.message + "\n" + ONE_ERROR_COUNT)
            << c.message;
        EXPECT_EQ(result.status, 1);
        // Checked in each round, as the folder is shared by all cases: an output left by one of
        // them would show up here.
        EXPECT_EQ(listing(), std::vector<std::string>{"in.bin"});
    }
}

// A file that cannot be opened is an error of that file and not of the run. It keeps its number in
// "2 of 3", and the name after it is still tried.
TEST_F(CliTest, MissingFileAfterAFileThatSucceededOrFailed) {
    put_text("t.txt", "hello");
    const auto result = run({"-np", "-v0", "t.txt", "missing.jpg", "-x"});
    EXPECT_NE(result.out.find("\nProcessing file 2 of 3 \"missing.jpg\" -> unknown filetype -> ERROR\n"
                              " Determining filetype -> fatal error:\n"
                              " FileReader: unable to open read stream for missing.jpg\n"),
              std::string::npos);
    // An unknown switch is a file name like any other.
    EXPECT_NE(result.out.find(" FileReader: unable to open read stream for -x\n"), std::string::npos);
    // The unopened names count as processed and as errors, just like t.txt, which was read.
    EXPECT_NE(result.out.find("-> 3 file(s) processed, 3 error(s), 0 warning(s)"), std::string::npos);
    EXPECT_EQ(result.status, 1);
}

// "-v" needs something after it to be a switch. Alone it is looked up as a file, and the error
// from opening it proves that it was not dropped silently.
TEST_F(CliTest, BareVerbositySwitchIsAFileName) {
    const auto result = run({"-np", "-v0", "-v"});
    EXPECT_NE(result.out.find("\"-v\" -> unknown filetype -> ERROR\n"), std::string::npos);
    EXPECT_NE(result.out.find("unable to open read stream for -v\n"), std::string::npos);
}

TEST_F(CliTest, UnwritableOutputFailsAndTheBatchGoesOn) {
    // A directory in the output's place cannot be opened for writing, not even by root.
    put("x.jpg", BARE_SOI);
    put("y.tsy", BARE_TY);
    std::filesystem::create_directory(path("x.tsy"));
    std::filesystem::create_directory(path("y.jpg"));
    put_text("t.txt", "hello");
    // -o is needed here: without it the existing x.tsy would make the program choose another name,
    // x_.tsy, and the directory would not be in the way.
    const auto result = run({"-np", "-v0", "-o", "x.jpg", "y.tsy", "t.txt"});
    // The type is already known, so the line says Compressing, yet the problem is reported under
    // the type step, because the output is opened as part of it.
    EXPECT_NE(result.out.find("\"x.jpg\" -> Compressing -> ERROR\n"
                              " Determining filetype -> fatal error:\n"
                              " Unable to open x.tsy for writing.\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("\"y.tsy\" -> Decompressing -> ERROR\n"
                              " Determining filetype -> fatal error:\n"
                              " Unable to open y.jpg for writing.\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("\"t.txt\" -> unknown filetype -> ERROR\n"), std::string::npos);
    // Removing a failed output must not reach what stood there before, so both directories have to
    // survive.
    EXPECT_TRUE(std::filesystem::is_directory(path("x.tsy")));
    EXPECT_TRUE(std::filesystem::is_directory(path("y.jpg")));
    EXPECT_EQ(get("x.jpg"), BARE_SOI);
}

TEST_F(CliTest, DotInTheFolderNameNeverNamesTheOutput) {
    // "f.d/photo" is written as "f.d/photo.tsy", never as "f.tsy" beside
    // the folder; a file already named f.tsy is not touched, not even by -o.
    std::filesystem::create_directory(path("f.d"));
    put("f.d/photo", BARE_SOI);
    put_text("f.tsy", "old");
    // The input has no extension, so the last dot in the path belongs to the folder. Cutting the
    // path there would give "f.tsy", and -o would then allow that file to be replaced.
    const auto result = run({"-np", "-v0", "-o", "f.d/photo"});
    EXPECT_EQ(get("f.tsy"), std::vector<std::uint8_t>({'o', 'l', 'd'}));
    EXPECT_EQ(get("f.d/photo"), BARE_SOI);
    EXPECT_EQ(result.status, 1);
    // The listing shows the top folder alone, with f.d as one entry, so it proves that nothing new
    // appeared beside the folder.
    EXPECT_EQ(listing(), (std::vector<std::string>{"f.d", "f.tsy"}));
}

// Both inputs are recognised by their first bytes, which the words Compressing and Decompressing
// show, and then fail because nothing usable follows.
TEST_F(CliTest, UndecodableJpegFailsAfterTheTypeStepAndLeavesNoOutput) {
    put("a.jpg", BARE_SOI);
    put("b.tsy", BARE_TY);
    const auto result = run({"-np", "-v0", "a.jpg", "b.tsy"});
    EXPECT_NE(result.out.find("\"a.jpg\" -> Compressing -> ERROR\n"), std::string::npos);
    EXPECT_NE(result.out.find("\"b.tsy\" -> Decompressing -> ERROR\n"), std::string::npos);
    // A problem text begins with the name of its step, so the absence of this one means that a
    // later step failed.
    EXPECT_EQ(result.out.find("Determining filetype ->"), std::string::npos);
    // Neither a.tsy nor b.jpg is left, although the run got past the step that opens the output.
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.jpg", "b.tsy"}));
    EXPECT_EQ(result.status, 1);
}

TEST_F(CliTest, LevelTwoShowsTypeStepTimeThenTheFailingStep) {
    put("a.jpg", BARE_SOI);
    const auto result = run({"-np", "-v2", "a.jpg"});
    // Times appear as "#" in the captured text, so the comparison does not depend on the speed of
    // the machine.
    const std::string start = "\nProcessing file 1 of 1 \"a.jpg\" -> \n" + DASHES +
                              "\nDetermining filetype                 #ms\n";
    // Must stop the test: with npos the sum below would wrap round and `rest` would start at a
    // meaningless place.
    ASSERT_NE(result.out.find(start), std::string::npos) << result.out;
    // Exactly one more step line, padded to 32 columns and ending in ERROR.
    const std::string rest = result.out.substr(result.out.find(start) + start.size());
    // The step's name and the message are left open, since the layout is what matters here. The
    // pattern accepts any amount of padding, so the column is checked separately below.
    EXPECT_TRUE(std::regex_search(rest, std::regex("^[A-Za-z &.]{1,31} +   ERROR\n" + DASHES +
                                                   "\n-> Compressing ERROR\n [^\n]+ -> fatal error:\n [^\n]+\n\n\n")))
        << rest;
    const std::size_t first_line_end = rest.find('\n');
    // 32 columns of name, three spaces and "ERROR" make 40, so the newline is at index 40.
    EXPECT_EQ(first_line_end, 40u);
    EXPECT_NE(result.err.find("\n\nfiles with errors:\n------------------\na.jpg ("), std::string::npos);
}

// The names are given as c, a, b, so a sorted list would fail. The three inputs also fail for
// different reasons: one byte is too little, two unknown bytes have no type, and the bare JPEG
// start fails later. This ties each message to its own file.
TEST_F(CliTest, ListsOfFailedFilesKeepCommandLineOrder) {
    put_text("c.txt", "1");
    put_text("a.txt", "22");
    put("b.jpg", BARE_SOI);
    const auto result = run({"-np", "-v2", "c.txt", "a.txt", "b.jpg"});
    // Anchored at both ends, so no other list may be on standard error.
    EXPECT_TRUE(std::regex_search(result.err,
                                  std::regex("^\n\nfiles with errors:\n------------------\n"
                                             "c\\.txt \\(file doesn't contain enough data\\)\n"
                                             "a\\.txt \\(filetype of file \"a\\.txt\" is unknown\\)\n"
                                             "b\\.jpg \\([^\n]+\\)\n$")))
        << result.err;
    EXPECT_NE(result.out.find("-> 3 file(s) processed, 3 error(s), 0 warning(s)\n"), std::string::npos);
    EXPECT_EQ(result.out.find("total time"), std::string::npos);  // every file failed
}

// The name has 154 characters and the text before it 18, so the full message has 184. The cut at
// 127 keeps 109 of the n's and loses the closing quote and "is unknown".
TEST_F(CliTest, LongMessagesAreCutTo127Characters) {
    const std::string name = std::string(150, 'n') + ".txt";
    put_text(name, "hello");
    const auto result = run({"-np", "-v2", name});
    const std::string full = "filetype of file \"" + name + "\" is unknown";
    EXPECT_NE(result.out.find(" " + full.substr(0, 127) + "\n"), std::string::npos);
    // The cut applies to the message in brackets; the file name in front of it is printed in full.
    EXPECT_NE(result.err.find(name + " (" + full.substr(0, 127) + ")\n"), std::string::npos);
}
