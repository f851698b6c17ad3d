// Byte source with a cursor: a view over bytes in memory, the caller's
// (which must outlive it) or its own. Every read is clamped to the bytes
// left; only take_byte throws ("No bytes left to read") at the end of the data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tessary {

using ByteVector = std::vector<std::uint8_t>;

// Bytes that lie elsewhere, looked at without a copy.
struct ByteSpan {
    const std::uint8_t* data;
    std::size_t size;
};

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size)
        : data_(size ? data : nullptr), size_(data ? size : 0) {}
    // Holds `bytes` itself.
    explicit Reader(ByteVector bytes)
        : held_(std::move(bytes)), data_(held_.empty() ? nullptr : held_.data()), size_(held_.size()) {}
    // A copy would view the bytes the original holds.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Reads up to n bytes into `into` at `offset`, growing it if needed.
    // @return the number of bytes read.
    std::size_t read_into(ByteVector& into, std::size_t n, std::size_t offset);
    // @return bytes copied to `to`; 0 when n is 0 or `to` is null.
    std::size_t read_bytes(std::uint8_t* to, std::size_t n);
    // @return false at the end of the data (out is left unchanged).
    bool next_byte(std::uint8_t& out) {
        if (at_end()) return false;
        out = data_[cursor_++];
        return true;
    }
    // @return the next byte; throws std::runtime_error at the end.
    std::uint8_t take_byte();
    void skip(std::size_t n) { cursor_ += n < size_ - cursor_ ? n : size_ - cursor_; }
    void step_back(std::size_t n) { cursor_ -= n < cursor_ ? n : cursor_; }
    void rewind() { cursor_ = 0; }
    std::size_t bytes_consumed() const { return cursor_; }
    std::size_t total_size() const { return size_; }
    // Every byte of the source (total_size() of them), whatever the cursor;
    // null when there are none.
    const std::uint8_t* data() const { return data_; }
    // A reader over memory cannot fail; kept for the steps' checks.
    bool error() const { return false; }
    bool at_end() const { return cursor_ >= size_; }

private:
    ByteVector held_;
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t cursor_ = 0;
};

}  // namespace tessary
