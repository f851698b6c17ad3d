// Reading a whole input into memory: a regular file, or all of standard
// input, once its first bytes have shown a file worth reading.
#pragma once
#include <sys/stat.h>
#include <cstdint>
#include <string>
#include <vector>

#include "tessary/tessary.h"

namespace tessary::cli {

struct InputData {
    std::vector<std::uint8_t> bytes;
    FileType type = FileType::unknown;  // from the first two bytes
    bool is_file = false;   // read from a named regular file; `status` is valid
    struct stat status {};  // the file's mode and times, for its output
};

// Why an input was not read; no message: it was.
struct InputProblem {
    ErrorCode code = ErrorCode::ok;
    std::string message;
    bool none() const { return message.empty(); }
};

// Reads the input `name` ("-": standard input, shown as "STDIN") whole, but
// only once its first two bytes show a JPEG or TSY file and only when it is
// at most `max_bytes` long (0: no limit), so that neither a large file of
// another kind nor an endless standard input is ever read. `input.type` is
// set as soon as the first bytes are in. @return no problem, or one of the
// type step's: "FileReader: unable to open read stream for <name>",
// "FileReader: unable to read bytes from <name>" (also for anything that is
// not a regular file: a FIFO, device or folder is refused without being
// read), "file doesn't contain enough data", "filetype of file \"<name>\" is
// unknown", "input of <size> bytes exceeds the limit of <max> bytes" or, for
// standard input, "input exceeds the limit of <max> bytes".
// Throws std::bad_alloc.
InputProblem read_input(const std::string& name, std::uint64_t max_bytes, InputData& input);

// The same for the regular file `path`, and for the descriptor `fd` as
// standard input (a read error ends it as the end would).
InputProblem read_input_file(const std::string& path, std::uint64_t max_bytes, InputData& input);
InputProblem read_standard_input(int fd, std::uint64_t max_bytes, InputData& input);

}  // namespace tessary::cli
