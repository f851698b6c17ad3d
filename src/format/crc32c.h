// CRC-32C (Castagnoli polynomial, reflected, as iSCSI and ext4 use it) of
// the checksum block: table-driven, eight bytes a step.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tessary {

// @return the CRC-32C of `size` bytes at `data` continued from `crc`, the
// CRC-32C of the bytes before them (0 for none): crc32c(b, crc32c(a)) is
// the CRC-32C of a followed by b.
std::uint32_t crc32c(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace tessary
