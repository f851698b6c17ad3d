// Reader and Writer over a byte vector in memory.
#pragma once
#include <utility>

#include "streams/reader.h"
#include "streams/writer.h"

namespace tessary {

// A Reader over bytes it does not own; they must outlive it.
class SpanReader : public Reader {
public:
    SpanReader(const std::uint8_t* data, std::size_t size);
    std::size_t read_into(ByteVector& into, std::size_t n, std::size_t offset) override;
    std::size_t read_bytes(std::uint8_t* to, std::size_t n) override;
    bool next_byte(std::uint8_t& out) override;
    std::uint8_t take_byte() override;
    void skip(std::size_t n) override;
    void step_back(std::size_t n) override;
    void rewind() override;
    std::size_t bytes_consumed() const override;
    std::size_t total_size() const override;
    ByteVector get_data() override;
    const std::uint8_t* data_in_place() const override { return data_; }
    bool error() const override;
    bool at_end() const override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t cursor_ = 0;
};

namespace detail {
struct OwnedBytes {
    ByteVector bytes;
};
}  // namespace detail

// A Reader over a byte vector it owns.
class MemoryReader final : private detail::OwnedBytes, public SpanReader {
public:
    explicit MemoryReader(ByteVector bytes)
        : detail::OwnedBytes{std::move(bytes)}, SpanReader(this->bytes.data(), this->bytes.size()) {}
    ByteVector get_data() override { return bytes; }
};

class MemoryWriter final : public Writer {
public:
    MemoryWriter() = default;
    std::size_t write_pair(const std::uint8_t (&bytes)[2]) override;
    std::size_t write_vector(const ByteVector& bytes) override;
    // Keeps the buffer of `bytes` when its capacity has room for what was
    // written before (the smaller part), which goes in front: a large body
    // then moves within its own buffer instead of being held twice.
    std::size_t write_owned(ByteVector&& bytes) override;
    std::size_t write_bytes(const std::uint8_t* from, std::size_t n) override;
    bool put_byte(std::uint8_t byte) override;
    ByteVector get_data() override;
    void reset() override;
    std::size_t bytes_written() override;
    bool error() const override;
    // @return a malloc'ed copy of everything written (caller frees), or null
    // when it cannot be made. An empty writer gives a valid empty block.
    std::uint8_t* copy_buffer();
    // Moves the collected bytes out without copying; the writer is empty after.
    ByteVector take_data();
    // The collected bytes, without a copy.
    const ByteVector& view() const { return data_; }

private:
    ByteVector data_;
};

}  // namespace tessary
