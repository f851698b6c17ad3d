/*
 * Consumes an interval's last byte only when its bits are all alike.
 */
#include "jpeg/padding_bytes.h"

namespace tessary {

int PaddingBytes::take(BitReader& reader, std::uint64_t end) {
    // An `end` of 0 never matches, as the sum is at least 1.
    if (end != reader.bits_consumed() / 8 + 1) return -1;
    const std::uint32_t byte = reader.peek16() >> 8;
    if (byte != 0xFF && byte != 0x00) return -1;
    reader.consume(8);
    return static_cast<int>(byte & 1);
}

}  // namespace tessary
