/*
 * Wraps the POSIX calls on descriptors so that failures come back as errno values, with 0 for
 * success, and no exception is thrown here. Messages and results share one write loop. The repair
 * of closed descriptors has to run before other files are opened, or those could already occupy 0
 * to 2.
 */
#include "driver/console.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace tessary::cli {

bool open_missing_standard_descriptors() {
    bool output_closed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        // Only EBADF means closed; the descriptor is otherwise left untouched.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) output_closed = true;
        // open() returns the lowest free descriptor, which is `fd` itself.
        const int opened = open("/dev/null", fd == 1 ? O_RDONLY : O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    return output_closed;
}

int write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // No progress and no errno: reported as an I/O error, since retrying could loop forever.
        if (written == 0) return EIO;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int deferred_write_error(int fd) {
    const int copy = dup(fd);
    // If dup fails, nothing can be tested and 0 is returned.
    if (copy >= 0 && close(copy) != 0 && errno != EINTR) return errno;
    return 0;
}

MessageStream::MessageStream(int fd) : fd_(fd), terminal_(isatty(fd) == 1) {}

int MessageStream::write(const std::string& text) const {
    if (text.empty()) return 0;
    return write_all(fd_, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool input_is_terminal() { return isatty(0) == 1; }

bool in_terminal_foreground(int fd) {
    // Fails for anything but our controlling terminal, which cannot stop us.
    const pid_t group = tcgetpgrp(fd);
    return group == -1 || group == getpgrp();
}

void wait_for_enter() {
    char c = 0;
    for (;;) {
        // One byte at a time, so input after the newline stays unread.
        const ssize_t got = ::read(0, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') return;
    }
}

}  // namespace tessary::cli
