#include "driver/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "driver/messages.h"

namespace tessary::cli {

namespace {

constexpr std::size_t STDIN_CHUNK_SIZE = 1048576;
constexpr std::size_t TYPE_BYTES = 2;

// The problem of message `id`, with its code.
template <DriverMessage id, typename... Texts>
InputProblem refusal(const Texts&... texts) {
    return {driver_row(id).code, driver_message<id>(texts...)};
}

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

// Reads the identifying bytes into `input` (fewer at an early end or an
// error) and judges them.
InputProblem read_type(int fd, const std::string& shown, InputData& input) {
    input.bytes.resize(TYPE_BYTES);
    std::size_t done = 0;
    while (done < TYPE_BYTES) {
        const ssize_t got = read_some(fd, input.bytes.data() + done, TYPE_BYTES - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    input.bytes.resize(done);
    if (done < TYPE_BYTES) return refusal<DriverMessage::not_enough_data>();
    input.type = detect_file_type(input.bytes.data(), input.bytes.size());
    if (input.type == FileType::unknown) return refusal<DriverMessage::unknown_file_type>(shown);
    return {};
}

}  // namespace

InputProblem read_input(const std::string& name, std::uint64_t max_bytes, InputData& input) {
    return name == "-" ? read_standard_input(0, max_bytes, input) : read_input_file(name, max_bytes, input);
}

InputProblem read_input_file(const std::string& path, std::uint64_t max_bytes, InputData& input) {
    input = InputData{};
    Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) return refusal<DriverMessage::cannot_open_input>(path);
    const InputProblem read_failure = refusal<DriverMessage::cannot_read_input>(path);
    if (fstat(file.fd, &input.status) != 0 || !S_ISREG(input.status.st_mode)) return read_failure;
    InputProblem problem = read_type(file.fd, path, input);
    if (!problem.none()) return problem;
    const auto size = static_cast<std::uint64_t>(input.status.st_size);
    if (max_bytes > 0 && size > max_bytes)
        return refusal<DriverMessage::input_too_large>(std::to_string(size), std::to_string(max_bytes));
    std::size_t done = input.bytes.size();
    input.bytes.resize(std::max<std::size_t>(static_cast<std::size_t>(size), done));
    while (done < input.bytes.size()) {
        const ssize_t got = read_some(file.fd, input.bytes.data() + done, input.bytes.size() - done);
        if (got <= 0) return read_failure;  // an error, or a file cut short while read
        done += static_cast<std::size_t>(got);
    }
    input.is_file = true;
    return {};
}

InputProblem read_standard_input(int fd, std::uint64_t max_bytes, InputData& input) {
    input = InputData{};
    InputProblem problem = read_type(fd, STDIN_NAME, input);
    if (!problem.none()) return problem;
    std::vector<std::uint8_t> chunk(STDIN_CHUNK_SIZE);
    for (;;) {
        const ssize_t got = read_some(fd, chunk.data(), chunk.size());
        if (got <= 0) break;
        // Stopped as soon as the limit is passed: no more is read or kept.
        if (max_bytes > 0 && input.bytes.size() + static_cast<std::uint64_t>(got) > max_bytes)
            return refusal<DriverMessage::standard_input_too_large>(std::to_string(max_bytes));
        input.bytes.insert(input.bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return {};
}

}  // namespace tessary::cli
