// The checksum block of a TSY file: the length and CRC-32C of the JPEG it
// restores to. The TSY side reads and writes it, the JPEG side checks a merge
// against it, so it lives below both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessary {

// The reset leaves it alone, so that the verification of a decompression
// writes the block again.
struct ChecksumState {
    bool write = false;    // compression writes the block: asked for, or read from the TSY being verified
    bool present = false;  // the TSY being read carries one
    // A restored JPEG that does not match fails the file. Off only while a
    // file accepted with warnings is run in reverse to learn what it restores.
    bool enforced = true;
    std::uint64_t length = 0;  // the stored values, while present
    std::uint32_t crc = 0;
    std::uint64_t restored_length = 0;  // what the last merge assembled, while present
    std::uint32_t restored_crc = 0;
    std::size_t written_at = 0;  // offset of the values in the TSY written, when write
    // -d while reading a block: the header before the filter, so that the
    // whole restoration can be checked.
    std::vector<std::uint8_t> full_header;
};

}  // namespace tessary
