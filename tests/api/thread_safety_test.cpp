// Many contexts at once: every thread's results equal the single-threaded ones.
#include <gtest/gtest.h>

#include "thread_safety_check.h"
#include "test_support.h"

TEST(ThreadSafety, EightThreadsCodeDifferentFilesAtOnce) {
    std::string problem;
    EXPECT_TRUE(thread_safety_check(test_support::fixtures_dir() + "/jpeg", 8, problem)) << problem;
    // Large enough for the segments to be modelled on threads too.
    EXPECT_TRUE(thread_safety_check(test_support::fixtures_dir() + "/../format/recorded", 8, problem)) << problem;
}
