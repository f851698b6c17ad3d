// The standard descriptors and the message stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessary::cli {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later can take their place and receive messages or results;
// in place of standard output it is opened for reading only, so that every
// write to it fails as it would have. @return true when standard output was
// among them: a result meant for it has nowhere to go.
bool open_missing_standard_descriptors();

// Writes all `size` bytes to `fd`, retrying after interruptions and partial
// writes. @return 0, or the errno of the write that failed.
int write_all(int fd, const std::uint8_t* data, std::size_t size);

// @return the errno of a write error that the file system of `fd` defers to
// the close (tried on a copy, so `fd` stays open), or 0.
int deferred_write_error(int fd);

// Where the ordinary messages go: standard output, or standard error when
// standard output carries a result. Each call writes its text in one piece;
// a failure to write a message is not a failure of any file.
class MessageStream {
public:
    explicit MessageStream(int fd);
    // @return 0, or the errno when the text was lost.
    int write(const std::string& text) const;
    bool is_terminal() const { return terminal_; }
    bool is_standard_error() const { return fd_ == 2; }

private:
    int fd_;
    bool terminal_;
};

// @return true when standard input is a terminal.
bool input_is_terminal();

// @return false when `fd` is the controlling terminal and this process is
// not in its foreground process group (a job started with "&"): reading it
// would stop the program, writing it might.
bool in_terminal_foreground(int fd);

// Reads standard input up to the end of a line (or its end).
void wait_for_enter();

}  // namespace tessary::cli
