/*
 * Checks how parse_command_line() turns arguments into settings, a mode and an ordered list of
 * names. The tests pass their arguments through parse(), which puts a program name in front, and
 * compare fields of the resulting CommandLine; joined() shows the arguments of a failing table
 * entry. An argument that matches no switch is kept as a file name, while a bad --partitions count
 * is recorded in refused_switch instead. When switches for the same setting are repeated, the last
 * valid one counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"

using namespace tessary::cli;

namespace {

CommandLine parse(std::vector<const char*> args) {
    // Element 0 is the program's name, as in main(). The array has no closing null pointer, so the
    // parser has to go by the count it is given.
    args.insert(args.begin(), "tessary");
    return parse_command_line(static_cast<int>(args.size()), args.data());
}

std::string joined(const std::vector<const char*>& args) {
    std::string text;
    for (const char* a : args) text += std::string(a) + " ";
    return text;
}

struct LevelCase {
    std::vector<const char*> args;
    int level;
    std::vector<std::string> files;
};

struct JobsCase {
    std::vector<const char*> args;
    int jobs;
    std::vector<std::string> files;
};

}  // namespace

TEST(Options, VerbosityPattern) {
    // -1 is the level when none is set, and -vp brings it back. Numbers are held to 0 to 2, so 7
    // gives 2 and -3 gives 0. A prefix sets the base: 010 is 8 and ends up as 2. Without any
    // number, as in -vx, the argument is a file name.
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
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.verbosity, c.level) << joined(c.args);
        EXPECT_EQ(line.files, c.files) << joined(c.args);
    }
}

TEST(Options, SwitchesSetTheirSettings) {
    // -ver starts like a verbosity switch but must be recognised as a whole.
    const CommandLine line = parse({"-p", "-d", "-ver", "-np", "-o"});
    EXPECT_TRUE(line.proceed_on_warnings);
    EXPECT_TRUE(line.discard_meta);
    EXPECT_TRUE(line.verify);
    EXPECT_FALSE(line.pause);
    EXPECT_TRUE(line.overwrite);
    EXPECT_TRUE(line.files.empty());
    EXPECT_FALSE(line.messages_to_stderr);
    EXPECT_EQ(line.jobs, 1);
    EXPECT_EQ(line.mode, Mode::process);
}

TEST(Options, JobsTakeDigitsOnly) {
    // Stricter than -v: a sign or trailing text turns the whole argument into a file name. 0
    // stands for one job per core, and large counts are cut to 1024.
    const JobsCase cases[] = {
        {{}, 1, {}},
        {{"-j"}, 0, {}},  // one per core
        {{"-j4"}, 4, {}},
        {{"-j0"}, 0, {}},
        {{"-j16", "-j2"}, 2, {}},
        {{"-j99999999999"}, 1024, {}},
        {{"-jx"}, 1, {"-jx"}},
        {{"-j4x"}, 1, {"-j4x"}},
        {{"-j-1"}, 1, {"-j-1"}},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.jobs, c.jobs) << joined(c.args);
        EXPECT_EQ(line.files, c.files) << joined(c.args);
    }
}

TEST(Options, PartitionsTakeACountOrChooseOneAlone) {
    struct Case {
        std::vector<const char*> args;
        // 0 when no count was accepted, -1 for the switch without a count, otherwise 1 to 4096.
        int partitions;
        std::string refused;
    };
    // A refused count leaves the setting alone: 8 followed by 0 stays 8. A good one after it sets
    // the count but does not clear the refusal.
    const Case cases[] = {
        {{}, 0, ""},
        {{"--partitions"}, -1, ""},
        {{"--partitions=1"}, 1, ""},
        {{"--partitions=8"}, 8, ""},
        {{"--partitions=008"}, 8, ""},
        {{"--partitions=4096"}, 4096, ""},
        {{"--partitions=8", "--partitions"}, -1, ""},
        {{"--partitions", "--partitions=3"}, 3, ""},
        {{"--partitions=0"}, 0, "--partitions=0"},
        {{"--partitions="}, 0, "--partitions="},
        {{"--partitions=4097"}, 0, "--partitions=4097"},
        {{"--partitions=99999999999999999999"}, 0, "--partitions=99999999999999999999"},
        {{"--partitions=-1"}, 0, "--partitions=-1"},
        {{"--partitions=+2"}, 0, "--partitions=+2"},
        {{"--partitions=2x"}, 0, "--partitions=2x"},
        {{"--partitions= 2"}, 0, "--partitions= 2"},
        {{"--partitions=8", "--partitions=0"}, 8, "--partitions=0"},
        {{"--partitions=x", "--partitions=2"}, 2, "--partitions=x"},  // still refused: a slip was made
    };
    for (const auto& c : cases) {
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.partitions, c.partitions) << joined(c.args);
        EXPECT_EQ(line.refused_switch, c.refused) << joined(c.args);
        EXPECT_TRUE(line.files.empty()) << joined(c.args) << "a bad count is no file name";
    }
    // The switch is spelled wrongly here, not its count, so the argument is taken as a file name.
    EXPECT_EQ(parse({"--partition=2"}).files, std::vector<std::string>{"--partition=2"});
    EXPECT_EQ(parse({"--", "--partitions=2"}).partitions, 0);
}

TEST(Options, LongSwitchesChooseTheModeAndTheLastOneWins) {
    EXPECT_EQ(parse({"--test", "a.tsy"}).mode, Mode::test);
    EXPECT_EQ(parse({"--list"}).mode, Mode::list);
    EXPECT_EQ(parse({"--help"}).mode, Mode::help);
    EXPECT_EQ(parse({"--version"}).mode, Mode::version);
    EXPECT_EQ(parse({"--test", "--list"}).mode, Mode::list);
    // Long switches must match in full; one extra letter makes a name.
    EXPECT_EQ(parse({"--tests"}).files, std::vector<std::string>{"--tests"});
}

TEST(Options, NamesAndStandardInputKeepTheirOrder) {
    const CommandLine line = parse({"a.jpg", "-v1", "-", "-x", "b.tsy", "-P"});
    // Switches are taken out and the names keep their order. Case matters, so -P is a name
    // although -p is a switch.
    EXPECT_EQ(line.files, (std::vector<std::string>{"a.jpg", "-", "-x", "b.tsy", "-P"}));
    EXPECT_TRUE(line.messages_to_stderr);
}

TEST(Options, DoubleDashEndsTheSwitches) {
    // The first "--" is dropped and the second is already a name. -v2 after it no longer changes
    // the level set by -v1.
    const CommandLine line = parse({"-v1", "--", "-v2", "--", "-o", "--help", "-"});
    EXPECT_EQ(line.verbosity, 1);
    EXPECT_FALSE(line.overwrite);
    EXPECT_EQ(line.mode, Mode::process);
    EXPECT_EQ(line.files, (std::vector<std::string>{"-v2", "--", "-o", "--help", "-"}));
    EXPECT_TRUE(line.messages_to_stderr) << "\"-\" stays standard input";
}
