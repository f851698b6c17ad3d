// Byte sink: everything written collects in one growable buffer. Write
// failures are not thrown: they show as short counts and through error().
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace tessary {

using ByteVector = std::vector<std::uint8_t>;

class Writer {
public:
    // `room`: the bytes it may hold. A write that does not fit is refused
    // whole and leaves the writer in error, as a full drive would.
    explicit Writer(std::size_t room = std::numeric_limits<std::size_t>::max()) : room_(room) {}

    std::size_t write_pair(const std::uint8_t (&bytes)[2]) { return write_bytes(bytes, 2); }
    std::size_t write_vector(const ByteVector& bytes) { return write_bytes(bytes.data(), bytes.size()); }
    // write_vector() of bytes it may keep instead of copying: their buffer is
    // kept when its capacity has room for what was written before (the
    // smaller part), which goes in front, so a large body moves within its
    // own buffer instead of being held twice.
    std::size_t write_owned(ByteVector&& bytes);
    std::size_t write_bytes(const std::uint8_t* from, std::size_t n);
    bool put_byte(std::uint8_t byte) {
        if (!fits(1)) return false;
        data_.push_back(byte);
        return true;
    }
    // Empties it; an error stays.
    void reset() { data_.clear(); }
    std::size_t bytes_written() const { return data_.size(); }
    bool error() const { return error_; }
    // The collected bytes, without a copy.
    const ByteVector& view() const { return data_; }
    // Moves the collected bytes out without copying; the writer is empty after.
    ByteVector take_data();
    // @return a malloc'ed copy of everything written (caller frees), or null
    // when it cannot be made. An empty writer gives a valid empty block.
    std::uint8_t* copy_buffer() const;

private:
    bool fits(std::size_t n) {
        if (n <= room_ - data_.size()) return true;
        error_ = true;
        return false;
    }

    ByteVector data_;
    std::size_t room_;
    bool error_ = false;
};

}  // namespace tessary
