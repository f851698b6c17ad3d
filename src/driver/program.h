// The whole run: options, banner, usage or the batch of files, summary, pause.
#pragma once

namespace tessary::cli {

// Exit status of a run.
constexpr int EXIT_ALL_SUCCEEDED = 0;
constexpr int EXIT_SOME_FAILED = 1;
constexpr int EXIT_USAGE_SHOWN = -1;

// Runs the program on the command line. @return EXIT_USAGE_SHOWN when no
// file name was given, EXIT_SOME_FAILED when any file failed (a file with
// only warnings under -p succeeded; so did a file whose messages could not
// be written), else EXIT_ALL_SUCCEEDED; --help, --version and --list
// return EXIT_SOME_FAILED when their output cannot be written.
int run_program(int argc, const char* const* argv);

}  // namespace tessary::cli
