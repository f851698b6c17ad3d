#include "driver/options.h"

#include <cstdlib>
#include <cstring>

#include "driver/driver_state.h"
#include "format/container.h"
#include "jpeg/failure_report.h"

namespace tessary {

namespace {

// One switch: `text` is compared with the whole argument, except for the
// verbosity pattern, which matches "-v" followed by an integer.
struct OptionRule {
    const char* text;
    bool is_level_pattern;
    void (*apply)(const char* argument);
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

void set_level(const char* argument) {
    long level = 0;
    read_level(argument, level);
    verbosity_level = level < 0 ? 0 : level > 2 ? 2 : static_cast<int>(level);
}

void add_standard_input(const char*) {
    message_stream = stderr;
    file_names.emplace_back("-");
}

// Tested in this order; the first rule that matches decides.
constexpr OptionRule OPTION_RULES[] = {
    {"-p", false, [](const char*) { error_threshold = 2; }},
    {"-d", false, [](const char*) { discard_meta_flag = true; }},
    {"-ver", false, [](const char*) { if (verify_files < 1) verify_files = 1; }},
    {"-v%i", true, set_level},
    {"-vp", false, [](const char*) { verbosity_level = -1; }},
    {"-np", false, [](const char*) { pause_at_end = false; }},
    {"-o", false, [](const char*) { overwrite_existing = true; }},
    {"-", false, add_standard_input},
};
static_assert(sizeof(OPTION_RULES) / sizeof(OPTION_RULES[0]) == 8, "one rule per switch");

bool rule_matches(const OptionRule& rule, const char* argument) {
    long ignored = 0;
    if (rule.is_level_pattern) return read_level(argument, ignored);
    return std::strcmp(rule.text, argument) == 0;
}

void apply_argument(const char* argument) {
    for (const OptionRule& rule : OPTION_RULES) {
        if (rule_matches(rule, argument)) {
            rule.apply(argument);
            return;
        }
    }
    file_names.emplace_back(argument);
}

}  // namespace

void parse_command_line(int argc, const char* const* argv) {
    file_names.clear();
    for (int i = 1; i < argc; ++i) apply_argument(argv[i]);
    file_count = static_cast<int>(file_names.size());
    file_error_messages.assign(file_names.size(), std::string());
    file_error_levels.assign(file_names.size(), 0);
}

}  // namespace tessary
