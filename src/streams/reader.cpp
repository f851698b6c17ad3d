/*
 * Copies bytes out of the reader's memory from the cursor onwards and advances the cursor by the
 * number copied, so successive calls continue where the last one stopped.
 */
#include "streams/reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tessary {

std::size_t Reader::read_into(ByteVector& into, std::size_t n, std::size_t offset) {
    // cursor_ never passes size_, so this cannot wrap: size 10, cursor 7 and n 5 give 3.
    const std::size_t count = std::min(n, size_ - cursor_);
    if (into.size() < offset + count) into.resize(offset + count);
    if (count > 0) std::memcpy(into.data() + offset, data_ + cursor_, count);
    cursor_ += count;
    return count;
}

std::size_t Reader::read_bytes(std::uint8_t* to, std::size_t n) {
    if (n == 0 || to == nullptr) return 0;
    const std::size_t count = std::min(n, size_ - cursor_);
    if (count > 0) std::memcpy(to, data_ + cursor_, count);
    cursor_ += count;
    return count;
}

std::uint8_t Reader::take_byte() {
    if (at_end()) throw std::runtime_error("No bytes left to read");
    return data_[cursor_++];
}

}  // namespace tessary
