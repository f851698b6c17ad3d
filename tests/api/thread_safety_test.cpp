// Many contexts at once: every thread's results equal the single-threaded ones.
#include <gtest/gtest.h>

#include "thread_safety_check.h"
#include "test_support.h"

TEST(ThreadSafety, EightThreadsCodeDifferentFilesAtOnce) {
    std::string problem;
    EXPECT_TRUE(thread_safety_check(test_support::fixtures_dir() + "/jpeg", 8, problem)) << problem;
}
