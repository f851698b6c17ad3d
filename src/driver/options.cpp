#include "driver/options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "tessary/tessary.h"

namespace tessary::cli {

namespace {

constexpr long MAX_JOBS = 1024;

constexpr const char* PARTITIONS_PREFIX = "--partitions=";

enum class Match { exact, level_pattern, jobs_pattern, prefix };

// One switch: `text` is compared with the whole argument unless `match` names
// a pattern (`prefix`: the argument starts with `text`).
struct SwitchRule {
    const char* text;
    Match match;
    void (*apply)(CommandLine& line, const char* argument);
};

// "-v" followed by an integer in C syntax (sign, decimal, 0x hex, 0 octal);
// whatever follows the integer is ignored.
bool read_level(const char* argument, long& level) {
    if (std::strncmp(argument, "-v", 2) != 0) return false;
    const char* digits = argument + 2;
    char* end = nullptr;
    level = std::strtol(digits, &end, 0);
    return end != digits;
}

// "-j" alone, or followed by decimal digits only.
bool read_jobs(const char* argument, long& jobs) {
    if (std::strncmp(argument, "-j", 2) != 0) return false;
    const char* digits = argument + 2;
    jobs = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        jobs = jobs * 10 + (*p - '0');
        if (jobs > MAX_JOBS) jobs = MAX_JOBS;
    }
    return true;
}

// "--partitions=" followed by decimal digits only, 1 to MAX_PARTITIONS.
bool read_partitions(const char* argument, int& partitions) {
    const char* digits = argument + std::strlen(PARTITIONS_PREFIX);
    long count = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        count = count * 10 + (*p - '0');
        if (count > MAX_PARTITIONS) return false;
    }
    if (count < 1) return false;
    partitions = static_cast<int>(count);
    return true;
}

void set_level(CommandLine& line, const char* argument) {
    long level = 0;
    read_level(argument, level);
    line.verbosity = level < 0 ? 0 : level > 2 ? 2 : static_cast<int>(level);
}

void set_jobs(CommandLine& line, const char* argument) {
    long jobs = 0;
    read_jobs(argument, jobs);
    line.jobs = static_cast<int>(jobs);  // 0: one per core
}

// A bad count is not taken for a file name: a typing slip must not leave
// the photo coded another way than asked.
void set_partitions(CommandLine& line, const char* argument) {
    if (!read_partitions(argument, line.partitions)) line.refused_switch = argument;
}

// Tested in this order; the first rule that matches decides.
constexpr SwitchRule SWITCH_RULES[] = {
    {"-p", Match::exact, [](CommandLine& l, const char*) { l.proceed_on_warnings = true; }},
    {"-d", Match::exact, [](CommandLine& l, const char*) { l.discard_meta = true; }},
    {"-ver", Match::exact, [](CommandLine& l, const char*) { l.verify = true; }},
    {"-v%i", Match::level_pattern, set_level},
    {"-vp", Match::exact, [](CommandLine& l, const char*) { l.verbosity = -1; }},
    {"-np", Match::exact, [](CommandLine& l, const char*) { l.pause = false; }},
    {"-o", Match::exact, [](CommandLine& l, const char*) { l.overwrite = true; }},
    {"-j%u", Match::jobs_pattern, set_jobs},
    {"--test", Match::exact, [](CommandLine& l, const char*) { l.mode = Mode::test; }},
    {"--list", Match::exact, [](CommandLine& l, const char*) { l.mode = Mode::list; }},
    {"--checksum", Match::exact, [](CommandLine& l, const char*) { l.checksum = true; }},
    {"--partitions", Match::exact, [](CommandLine& l, const char*) { l.partitions = -1; }},
    {PARTITIONS_PREFIX, Match::prefix, set_partitions},
    {"--help", Match::exact, [](CommandLine& l, const char*) { l.mode = Mode::help; }},
    {"--version", Match::exact, [](CommandLine& l, const char*) { l.mode = Mode::version; }},
};

bool rule_matches(const SwitchRule& rule, const char* argument) {
    long ignored = 0;
    switch (rule.match) {
    case Match::level_pattern:
        return read_level(argument, ignored);
    case Match::jobs_pattern:
        return read_jobs(argument, ignored);
    case Match::prefix:
        return std::strncmp(rule.text, argument, std::strlen(rule.text)) == 0;
    case Match::exact:
        break;
    }
    return std::strcmp(rule.text, argument) == 0;
}

void add_file(CommandLine& line, const char* name) {
    // Standard input carries a file, so standard output carries its result
    // and every message goes to standard error.
    if (std::strcmp(name, "-") == 0) line.messages_to_stderr = true;
    line.files.emplace_back(name);
}

void apply_argument(CommandLine& line, const char* argument) {
    for (const SwitchRule& rule : SWITCH_RULES) {
        if (rule_matches(rule, argument)) {
            rule.apply(line, argument);
            return;
        }
    }
    add_file(line, argument);
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine line;
    bool switches_ended = false;
    for (int i = 1; i < argc; ++i) {
        if (!switches_ended && std::strcmp(argv[i], "--") == 0)
            switches_ended = true;
        else if (switches_ended)
            add_file(line, argv[i]);
        else
            apply_argument(line, argv[i]);
    }
    return line;
}

}  // namespace tessary::cli
