// Byte source with a cursor. Every read is clamped to the bytes left; only
// take_byte throws ("No bytes left to read") at the end of the data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessary {

using ByteVector = std::vector<std::uint8_t>;

class Reader {
public:
    virtual ~Reader() = default;
    // Reads up to n bytes into `into` at `offset`, growing it if needed.
    // @return the number of bytes read.
    virtual std::size_t read_into(ByteVector& into, std::size_t n, std::size_t offset) = 0;
    // @return bytes copied to `to`; 0 when n is 0 or `to` is null.
    virtual std::size_t read_bytes(std::uint8_t* to, std::size_t n) = 0;
    // @return false at the end of the data (out is left unchanged).
    virtual bool next_byte(std::uint8_t& out) = 0;
    // @return the next byte; throws std::runtime_error at the end.
    virtual std::uint8_t take_byte() = 0;
    virtual void skip(std::size_t n) = 0;
    virtual void step_back(std::size_t n) = 0;
    virtual void rewind() = 0;
    virtual std::size_t bytes_consumed() const = 0;
    virtual std::size_t total_size() const = 0;
    // @return a copy of every byte of the source, whatever the cursor.
    virtual ByteVector get_data() = 0;
    // @return every byte of the source where it lies (total_size() of them),
    // or null when the source does not hold them in memory; no copy is made.
    virtual const std::uint8_t* data_in_place() const { return nullptr; }
    virtual bool error() const = 0;
    virtual bool at_end() const = 0;
};

}  // namespace tessary
