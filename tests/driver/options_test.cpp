#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"
#include "driver_globals.h"

using namespace tessary;

namespace {

void parse(std::vector<const char*> args) {
    args.insert(args.begin(), "tessary");
    parse_command_line(static_cast<int>(args.size()), args.data());
}

class Options : public ::testing::Test {
protected:
    void SetUp() override { reset_driver_globals(); }
    void TearDown() override { reset_driver_globals(); }
};

struct LevelCase {
    std::vector<const char*> args;
    int level;
    std::vector<std::string> files;
};

}  // namespace

TEST_F(Options, VerbosityPattern) {
    const LevelCase cases[] = {
        {{}, -1, {}},
        {{"-v1"}, 1, {}},
        {{"-v7"}, 2, {}},
        {{"-v-3"}, 0, {}},
        {{"-v0x1"}, 1, {}},
        {{"-v010"}, 2, {}},  // octal 8
        {{"-v1x"}, 1, {}},   // trailing text ignored
        {{"-v+2"}, 2, {}},
        {{"-v99999999999999999999"}, 2, {}},
        {{"-vp"}, -1, {}},
        {{"-v2", "-vp"}, -1, {}},
        {{"-v2", "-v0"}, 0, {}},
        {{"-v"}, -1, {"-v"}},
        {{"-vx"}, -1, {"-vx"}},
        {{"-ver"}, -1, {}},
    };
    for (const auto& c : cases) {
        reset_driver_globals();
        parse(c.args);
        std::string joined;
        for (const char* a : c.args) joined += std::string(a) + " ";
        EXPECT_EQ(verbosity_level, c.level) << joined;
        EXPECT_EQ(file_names, c.files) << joined;
    }
}

TEST_F(Options, SwitchesSetTheirSettings) {
    parse({"-p", "-d", "-ver", "-np", "-o"});
    EXPECT_EQ(error_threshold, 2);
    EXPECT_TRUE(discard_meta_flag);
    EXPECT_EQ(verify_files, 1);
    EXPECT_FALSE(pause_at_end);
    EXPECT_TRUE(overwrite_existing);
    EXPECT_EQ(file_count, 0);
    EXPECT_EQ(message_stream, stdout);
}

TEST_F(Options, NamesAndStandardInputKeepTheirOrder) {
    parse({"a.jpg", "-v1", "-", "-x", "b.tsy", "--", "-P"});
    EXPECT_EQ(file_names, (std::vector<std::string>{"a.jpg", "-", "-x", "b.tsy", "--", "-P"}));
    EXPECT_EQ(file_count, 6);
    EXPECT_EQ(message_stream, stderr);
    EXPECT_EQ(file_error_messages, std::vector<std::string>(6));
    EXPECT_EQ(file_error_levels, std::vector<int>(6, 0));
}
