// Command-line switches and file names.
#pragma once
#include <string>
#include <vector>

namespace tessary::cli {

// What the run does with its files.
enum class Mode {
    process,  // compress or decompress each file (the default)
    test,     // --test: run each file and its reverse in memory, write nothing
    list,     // --list: describe each file from its headers
    help,     // --help: the usage screen with every switch
    version,  // --version: one line
};

// Everything the command line sets (later switches override earlier ones),
// and how the standard descriptors were found at start.
struct CommandLine {
    int verbosity = -1;                // -1 progress bar, 0 one line per file, 1 timings, 2 steps
    bool verify = false;               // -ver
    bool overwrite = false;            // -o
    bool pause = true;                 // cleared by -np
    bool proceed_on_warnings = false;  // -p
    bool discard_meta = false;         // -d
    bool checksum = false;             // --checksum: compression adds a checksum block
    int jobs = 1;                      // -j<N>; 0 after a bare -j: one per core
    int partitions = 0;                // --partitions=<N>; -1 after a bare --partitions: by size
    std::string refused_switch;        // a refused switch value: no file is coded
    Mode mode = Mode::process;
    bool messages_to_stderr = false;  // "-" is among the files: standard output carries data
    bool stdout_closed = false;       // standard output was closed at start (not a switch)
    std::vector<std::string> files;   // in command-line order; "-" is standard input
};

// Reads every argument after the program name. A switch is recognised only
// as a whole argument (the verbosity pattern excepted: "-v" followed by a C
// integer, trailing text ignored); anything else is a file name, and after
// "--" every argument is. @return the settings and the file names.
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace tessary::cli
