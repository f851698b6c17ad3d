// Running the built program in tests, and masking what varies between runs.
#pragma once
#include <string>
#include <vector>

namespace test_support {

struct RunResult {
    int status = -1;  // exit status 0..255; -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the program with `args` in directory `cwd` (the test's directory when
// empty), standard input from `stdin_path` (/dev/null when empty).
RunResult run_tessary(const std::vector<std::string>& args, const std::string& cwd = "",
                      const std::string& stdin_path = "");

// The exit status of a run whose child could not start the program.
constexpr int EXEC_FAILED_STATUS = 122;

// The same as the user and group `id` (no other groups), for the
// permissions that root ignores. REQUIRES: the test runs as root.
RunResult run_tessary_as(unsigned id, const std::vector<std::string>& args, const std::string& cwd);

// Replaces the build date in the banner by "DATE" and every number of a
// timing field (step milliseconds, file and batch time and speed) by "#".
std::string mask_varying(const std::string& text);

// The banner with the date masked, as mask_varying leaves it.
std::string expected_banner();

}  // namespace test_support
