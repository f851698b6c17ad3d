// Reading a whole input into memory: a regular file, or all of standard input.
#pragma once
#include <sys/stat.h>
#include <cstdint>
#include <string>
#include <vector>

namespace tessary::cli {

struct InputData {
    std::vector<std::uint8_t> bytes;
    bool is_file = false;   // read from a named regular file; `status` is valid
    struct stat status {};  // the file's mode and times, for its output
};

// Reads the regular file `path`. The open never blocks: a FIFO, device or
// directory is refused without being read.
// @return "" on success, else the message: "FileReader: unable to open read
// stream for <path>" or "FileReader: unable to read bytes from <path>"
// (also for anything that is not a regular file). Throws std::bad_alloc.
std::string read_input_file(const std::string& path, InputData& input);

// Reads standard input to its end (a read error ends it as the end would).
// Throws std::bad_alloc.
void read_standard_input(InputData& input);

}  // namespace tessary::cli
