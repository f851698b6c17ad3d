#include "driver/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>

namespace tessary::cli {

namespace {

constexpr std::size_t STDIN_CHUNK_SIZE = 1048576;

// Closes the descriptor when the read is over, whichever way it ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// @return the bytes read into `to` (up to `size`), 0 at the end, -1 on error.
ssize_t read_some(int fd, std::uint8_t* to, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, to, size);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A descriptor someone else made non-blocking: wait for data.
            pollfd wait = {fd, POLLIN, 0};
            if (poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
        }
        return -1;
    }
}

}  // namespace

std::string read_input_file(const std::string& path, InputData& input) {
    input = InputData{};
    Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) return "FileReader: unable to open read stream for " + path;
    const std::string read_failure = "FileReader: unable to read bytes from " + path;
    if (fstat(file.fd, &input.status) != 0 || !S_ISREG(input.status.st_mode)) return read_failure;
    const auto size = static_cast<std::size_t>(input.status.st_size);
    input.bytes.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read_some(file.fd, input.bytes.data() + done, size - done);
        if (got <= 0) return read_failure;  // an error, or a file cut short while read
        done += static_cast<std::size_t>(got);
    }
    input.is_file = true;
    return "";
}

void read_standard_input(InputData& input) {
    input = InputData{};
    std::vector<std::uint8_t> chunk(STDIN_CHUNK_SIZE);
    for (;;) {
        const ssize_t got = read_some(0, chunk.data(), chunk.size());
        if (got <= 0) break;
        input.bytes.insert(input.bytes.end(), chunk.begin(), chunk.begin() + got);
    }
}

}  // namespace tessary::cli
