/*
 * Appends bytes to one buffer within the writer's room, and hands them out by swap or as a
 * malloc'ed copy.
 */
#include "streams/writer.h"

#include <cstdlib>
#include <cstring>

namespace tessary {

std::size_t Writer::write_owned(ByteVector&& bytes) {
    const std::size_t n = bytes.size();
    // A failed fits() sets the error flag, and write_bytes then refuses the body whole: with room
    // 100, 40 bytes held and n 70, nothing is added and 0 is returned.
    if (data_.size() > n || bytes.capacity() - n < data_.size() || !fits(n))
        return write_bytes(bytes.data(), n);
    bytes.insert(bytes.begin(), data_.begin(), data_.end());  // within its capacity
    data_.swap(bytes);
    return n;
}

std::size_t Writer::write_bytes(const std::uint8_t* from, std::size_t n) {
    if (n == 0) return 0;
    if (!fits(n)) return 0;
    data_.insert(data_.end(), from, from + n);
    return n;
}

ByteVector Writer::take_data() {
    ByteVector out;
    out.swap(data_);
    return out;
}

std::uint8_t* Writer::copy_buffer() const {
    // malloc(0) may return null; one spare byte keeps an empty copy valid.
    auto* block = static_cast<std::uint8_t*>(std::malloc(data_.size() + 1));
    if (block == nullptr) return nullptr;
    if (!data_.empty()) std::memcpy(block, data_.data(), data_.size());
    return block;
}

}  // namespace tessary
