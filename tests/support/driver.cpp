/*
 * Starts the tessary executable as a child process, collects its exit status and output, and masks
 * the text that differs between runs. Both public runners lead to run_as, which forks, lets
 * exec_child prepare the child, waits, and reads the output back from two scratch files. Using
 * files instead of pipes means the child cannot block on a full pipe while the parent waits. A
 * child that fails before the program starts exits with 120 (directory), 121 (files), 123 (user)
 * or EXEC_FAILED_STATUS.
 */
#include "driver.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

#include "test_support.h"

namespace test_support {

namespace {

// A file that cannot be opened reads as an empty string, as when the child stopped before creating
// it.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

[[noreturn]] void exec_child(const std::vector<std::string>& args, const std::string& cwd,
                             const std::string& stdin_path, const std::string& out_path,
                             const std::string& err_path, long user) {
    // Changing directory first makes a relative stdin_path count from `cwd`. Failures leave
    // through _exit, which skips the exit handlers inherited from the test process.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(120);
    const int in = open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Groups go before the user, because after setuid the process no longer has the right to
    // change them. The files are already open by now, so the new user needs no access to the
    // scratch directory.
    if (user >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(user)) != 0 ||
                      setuid(static_cast<uid_t>(user)) != 0))
        _exit(123);
    const std::string exe = tessary_exe();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(EXEC_FAILED_STATUS);
}

RunResult run_as(long user, const std::vector<std::string>& args, const std::string& cwd,
                 const std::string& stdin_path) {
    const std::string scratch = make_temp_dir("run");
    const std::string out_path = scratch + "/out";
    const std::string err_path = scratch + "/err";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) exec_child(args, cwd, stdin_path, out_path, err_path, user);
    int wait_status = 0;
    // Waiting first guarantees that the child has finished writing when the files are read.
    waitpid(child, &wait_status, 0);
    RunResult result;
    // A child killed by a signal has no exit status and yields -1.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    // rmdir removes only an empty directory, so the files go first.
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    rmdir(scratch.c_str());
    return result;
}

}  // namespace

RunResult run_tessary(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& stdin_path) {
    return run_as(-1, args, cwd, stdin_path);
}

RunResult run_tessary_as(unsigned id, const std::vector<std::string>& args, const std::string& cwd) {
    return run_as(static_cast<long>(id), args, cwd, "");
}

std::string mask_varying(const std::string& text) {
    // Each timing is a fixed-width field; its whole width is replaced, so the
    // masked text keeps the layout.
    static const std::regex date(R"(\(([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4})\) by)");
    static const std::regex step_ms(R"([ 0-9-]{6}ms)");
    // Seven characters become six spaces and a "#", so the columns stay put; [^\n] keeps the match
    // within its line.
    static const std::regex file_field(R"((time taken  : |byte per ms : )[^\n]{7})");
    static const std::regex batch_field(R"((total time        : |avrg\. kbyte per s : )[^\n]{8})");
    std::string masked = std::regex_replace(text, date, "(DATE) by");
    masked = std::regex_replace(masked, file_field, "$1      #");
    masked = std::regex_replace(masked, batch_field, "$1       #");
    // Last: a masked " msec" field no longer looks like a step time.
    return std::regex_replace(masked, step_ms, "     #ms");
}

std::string expected_banner() {
    return "\n--> Tessary v2.5k (DATE) by the tessary developers <--\n"
           "Copyright (c) 2026 the tessary developers\n"
           "All rights reserved\n";
}

}  // namespace test_support
