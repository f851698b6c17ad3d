/*
 * Runs small fake steps through run_step and checks what it leaves in the driver's globals: the
 * error level, the message and the step that gets the blame. Once the error level reaches
 * error_threshold, later steps are skipped, which the tests see from a call counter. What is
 * printed goes to message_stream, which the fixture points at a temporary file and reads back. The
 * globals are shared by the tests, so they are reset before and after each one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "driver/file_type.h"
#include "driver/step_runner.h"
#include "driver/verification.h"
#include "driver_globals.h"
#include "jpeg/image_state.h"

using namespace tessary;

namespace {

// Counts the steps that really ran; a step skipped by run_step leaves it unchanged.
int calls = 0;
bool succeed() { ++calls; return true; }
bool warn_once() { ++calls; warn("odd but tolerable"); return true; }
bool fail_hard() { ++calls; return fail("broken"); }
// Reports failure without setting an error level or message, which run_step then has to supply.
bool fail_silently() { ++calls; return false; }
bool throw_error() { ++calls; throw std::runtime_error("thrown inside"); }

// Collects everything written to message_stream.
class StepRunner : public ::testing::Test {
protected:
    void SetUp() override {
        reset_driver_globals();
        calls = 0;
        // A tmpfile is deleted when it is closed, so TearDown has no name to clean up.
        capture_ = std::tmpfile();
        message_stream = capture_;
    }
    void TearDown() override {
        reset_driver_globals();
        std::fclose(capture_);
    }
    std::string captured() {
        // Buffered output must be flushed before the position moves back to the start. Reading
        // then runs to the end, so each call returns the whole text so far.
        std::fflush(capture_);
        std::rewind(capture_);
        std::string text;
        for (int c; (c = std::fgetc(capture_)) != EOF;) text += static_cast<char>(c);
        return text;
    }
    std::FILE* capture_ = nullptr;
};

}  // namespace

TEST(StepName, KnownUnknownAndNone) {
    EXPECT_STREQ(step_name(nullptr), "unknown action");
    EXPECT_STREQ(step_name(determine_file_type), "Determining filetype");
    EXPECT_STREQ(step_name(reset_image_state), "Resetting program");
    EXPECT_STREQ(step_name(swap_io_streams), "Swapping input/output streams");
    EXPECT_STREQ(step_name(verify_output_stream), "Verifying output stream");
    // A function without an entry gets this placeholder, which the fake steps below show as their
    // name.
    EXPECT_STREQ(step_name(succeed), "Function description missing!");
}

TEST_F(StepRunner, WarningBlamesFirstStepAndStopsAtDefaultThreshold) {
    run_step(warn_once);
    run_step(succeed);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(failed_step, warn_once);
    EXPECT_EQ(error_level, 1);
}

TEST_F(StepRunner, WarningIsIgnoredWithProceedThenFailureTakesTheBlame) {
    // A warning has level 1, so a threshold of 2 lets the following steps run. The blame stays
    // with the warning until fail_hard raises the level to 2; the last succeed is then skipped and
    // calls stays at 3.
    error_threshold = 2;
    run_step(warn_once);
    run_step(succeed);
    EXPECT_EQ(failed_step, warn_once);
    run_step(fail_hard);
    run_step(succeed);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(failed_step, fail_hard);
    EXPECT_STREQ(error_message, "broken");
}

TEST_F(StepRunner, FalseWithoutALevelStillFailsTheFile) {
    run_step(fail_silently);
    run_step(succeed);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error_level, 2);
    EXPECT_STREQ(error_message, "step \"Function description missing!\" failed");
}

TEST_F(StepRunner, EscapingExceptionBecomesAFatalError) {
    run_step(throw_error);
    EXPECT_EQ(error_level, 2);
    EXPECT_STREQ(error_message, "thrown inside");
    EXPECT_EQ(failed_step, throw_error);
}

TEST_F(StepRunner, LevelTwoLinesArePaddedTo32Columns) {
    verbosity_level = 2;
    run_step(reset_image_state);
    run_step(fail_hard);
    run_step(succeed);
    const std::string text = captured();
    // Two lines of a newline, 32 columns of name and 8 of result make 82 characters. The third
    // step is skipped and adds nothing.
    ASSERT_EQ(text.size(), 1 + 32 + 8 + 1 + 32 + 8u) << text;
    EXPECT_EQ(text.substr(0, 33), "\nResetting program               ");
    // The measured time in columns 33 to 38 varies, so just its unit is compared.
    EXPECT_EQ(text.substr(39, 2), "ms");
    EXPECT_EQ(text.substr(41), "\nFunction description missing!      ERROR");
}

TEST_F(StepRunner, LongestNameStillFillsItsColumns) {
    verbosity_level = 2;
    run_step(swap_io_streams);  // 29 characters; fails without streams
    EXPECT_EQ(captured(), "\nSwapping input/output streams      ERROR");
}

TEST_F(StepRunner, NothingIsShownBelowLevelTwo) {
    verbosity_level = 1;
    run_step(succeed);
    run_step(fail_hard);
    EXPECT_EQ(captured(), "");
}

TEST_F(StepRunner, ProgressBarRoundsToTheNearestCell) {
    const std::string cell = "\xE2\x96\xA0";
    struct { int done, total, filled; } cases[] = {{0, 3, 0}, {1, 3, 12}, {2, 3, 24}, {3, 3, 36}, {1, 72, 1}, {1, 73, 0}};
    for (const auto& c : cases) {
        // Each case needs an empty file, because captured() would also return the bars drawn
        // before.
        std::fclose(capture_);
        capture_ = std::tmpfile();
        message_stream = capture_;
        draw_progress(c.done, c.total);
        std::string expected = "[";
        for (int i = 0; i < 36; ++i) expected += i < c.filled ? cell : " ";
        EXPECT_EQ(captured(), expected + "]") << c.done << "/" << c.total;
    }
}
