// Byte sink. Write failures are not thrown: they show as short counts and
// through error().
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessary {

using ByteVector = std::vector<std::uint8_t>;

class Writer {
public:
    virtual ~Writer() = default;
    virtual std::size_t write_pair(const std::uint8_t (&bytes)[2]) = 0;
    virtual std::size_t write_vector(const ByteVector& bytes) = 0;
    // write_vector() of bytes the writer may keep instead of copying them.
    virtual std::size_t write_owned(ByteVector&& bytes) { return write_vector(bytes); }
    virtual std::size_t write_bytes(const std::uint8_t* from, std::size_t n) = 0;
    virtual bool put_byte(std::uint8_t byte) = 0;
    // @return a copy of everything written so far.
    virtual ByteVector get_data() = 0;
    virtual void reset() = 0;
    virtual std::size_t bytes_written() = 0;
    virtual bool error() const = 0;
};

}  // namespace tessary
