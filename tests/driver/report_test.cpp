/*
 * Compares the text that the driver prints with exact expected strings, from step lines and the
 * progress bar to the report of each file, the closing summary and the problem lists. A FileRecord
 * goes straight into file_text, while BatchTotals adds up several records before the summary and
 * lists are made. The verbosity level given to Reporter or StepLog decides which parts appear, so
 * the same record is formatted at several levels.
 */
#include <gtest/gtest.h>

#include <string>

#include "driver/report.h"

using namespace tessary;
using namespace tessary::cli;

namespace {

// A JPEG of 1000 bytes compressed to 250 in 10 ms, with a warning tolerated
// under -p, which does not come back byte for byte.
FileRecord tolerated_warning() {
    FileRecord file;
    file.name = "w.jpg";
    file.type = FileType::jpeg;
    file.result.level = Level::warning;
    file.result.proceed_on_warnings = true;
    file.result.byte_exact = false;
    file.result.step = "Decompressing JPEG image data";
    file.result.message = "odd but tolerable";
    file.result.jpeg_size = 1000;
    file.result.tsy_size = 250;
    file.milliseconds = 10;
    return file;
}

}  // namespace

TEST(StepLog, LinesArePaddedTo32ColumnsAndShownAtLevelTwoOnly) {
    std::string lines;
    // StepLog keeps a reference to the string and appends to it, so the text can be read while the
    // log still exists.
    StepLog log(true, lines);
    log.step_started("Resetting program");
    log.step_finished("Resetting program", true, 3);
    log.step_started("Swapping input/output streams");  // 29 characters
    log.step_finished("Swapping input/output streams", false, 0);
    // A name of 34 characters is printed in full and pushes its result to the right. The negative
    // time of -5 appears as -1ms.
    log.step_started("A step name longer than thirty-one");
    log.step_finished("A step name longer than thirty-one", true, -5);
    EXPECT_EQ(lines,
              "\nResetting program                    3ms"
              "\nSwapping input/output streams      ERROR"
              "\nA step name longer than thirty-one     -1ms");
    std::string hidden;
    StepLog quiet(false, hidden);
    quiet.step_started("Resetting program");
    quiet.step_finished("Resetting program", true, 3);
    EXPECT_EQ(hidden, "");
}

TEST(ProgressBar, RoundsToTheNearestCell) {
    // One filled cell takes three bytes, so a bar's length in bytes depends on how full it is.
    const std::string cell = "\xE2\x96\xA0";
    struct {
        // With 36 cells, 1 of 3 fills 12. For 1 of 72 the share is exactly half a cell and rounds
        // up to 1; for 1 of 73 it is just under half and gives 0.
        int done, total, filled;
    } cases[] = {{0, 3, 0}, {1, 3, 12}, {2, 3, 24}, {3, 3, 36}, {1, 72, 1}, {1, 73, 0}};
    for (const auto& c : cases) {
        std::string expected = "[";
        for (int i = 0; i < 36; ++i) expected += i < c.filled ? cell : " ";
        EXPECT_EQ(progress_bar(c.done, c.total), expected + "]") << c.done << "/" << c.total;
    }
}

TEST(Reporter, ToleratedWarningThatIsNotRestorableAtEachLevel) {
    const FileRecord file = tolerated_warning();
    // file_text takes an index counted from zero, so index 1 is shown as file 2.
    const std::string head = "\nProcessing file 2 of 3 \"w.jpg\" -> ";
    const std::string problem =
        " Decompressing JPEG image data -> warning (ignored):\n odd but tolerable\n"
        " output is not restorable byte for byte\n";
    // 1000 bytes in 10 ms make 100 byte per ms, and 250 of 1000 bytes make 25.00 %.
    const std::string timing =
        " time taken  :      10 msec\n byte per ms :     100 byte\n comp. ratio :   25.00 %\n";
    // Level 0 puts the ratio on the first line because it has no timing block; level 1 says DONE
    // there and gives the ratio below.
    EXPECT_EQ(Reporter(0, 3).file_text(1, file), head + "Compressing -> 25.00%\n" + problem);
    EXPECT_EQ(Reporter(1, 3).file_text(1, file), head + "Compressing -> DONE\n" + problem + timing);
    EXPECT_EQ(Reporter(2, 3).file_text(1, file),
              head +
                  "\n----------------------------------------\n----------------------------------------"
                  "\n-> Compressing OK\n" +
                  problem + timing + "\n");
    EXPECT_EQ(Reporter(-1, 3).file_text(1, file), "");
}

TEST(Reporter, SummaryCountsFilesThatAreNotRestorable) {
    BatchTotals totals;
    // This one record counts both as a warning and as not restorable. The failed file adds to the
    // errors alone.
    totals.add(tolerated_warning());
    FileRecord failed;
    failed.name = "bad.txt";
    failed.result.level = Level::fatal;
    failed.result.message = "filetype of file \"bad.txt\" is unknown";
    totals.add(failed);
    EXPECT_EQ(totals.errors, 1);
    EXPECT_EQ(totals.warnings, 1);
    EXPECT_EQ(totals.not_restorable, 1);
    const std::string summary = Reporter(0, 2).summary(totals, 2000);
    EXPECT_EQ(summary,
              "\n\n-> 2 file(s) processed, 1 error(s), 1 warning(s)\n"
              "-> 1 file(s) not restorable byte for byte\n");
    // The tolerated warning is listed twice, once for each count it belongs to.
    const std::string lists = Reporter(2, 2).problem_lists({tolerated_warning(), failed}, totals);
    EXPECT_EQ(
        lists,
        "\n\nfiles with errors:\n------------------\nbad.txt (filetype of file \"bad.txt\" is unknown)\n"
        "\n\nfiles with warnings:\n------------------\nw.jpg (odd but tolerable)\n"
        "\n\nfiles not restorable byte for byte:\n------------------\nw.jpg (odd but tolerable)\n");
    EXPECT_EQ(Reporter(1, 2).problem_lists({tolerated_warning(), failed}, totals), "");
}

TEST(Reporter, ProgressLinesCountFilesDone) {
    const Reporter reporter(-1, 3);
    // The argument is the number of files done, so 0 announces file 1. The first 25 characters are
    // the text in front of the bar.
    EXPECT_EQ(reporter.progress_line(0).substr(0, 25), "Processing file  1 of  3 ");
    EXPECT_EQ(reporter.progress_line(1), "Processing file  2 of  3 " + progress_bar(1, 3) + "\r");
    EXPECT_EQ(reporter.final_progress_line(), "Processed  3 of  3 files " + progress_bar(3, 3) + "\r");
}
