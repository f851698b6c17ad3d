/*
 * Writes, reads and checks the stored length and CRC-32C of a JPEG, with ChecksumState carrying
 * the values between the calls. When compressing, write_checksum_block stores them and notes their
 * offset. When decompressing, read_checksum_block has to come before check_restored_jpeg, whose
 * results restamp_checksum_block can later put at the noted offset.
 */
#include "format/checksum_block.h"

#include "format/crc32c.h"
#include "jpeg/meta_filter.h"

namespace tessary {

namespace {

constexpr int LENGTH_BYTES = 8;  // big-endian, like every number of the format
constexpr int CRC_BYTES = 4;

void put_be(std::uint64_t value, int bytes, std::uint8_t* to) {
    // The highest byte goes first: 0x0102 in 4 bytes becomes 00 00 01 02.
    for (int i = 0; i < bytes; ++i) to[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

std::uint64_t get_be(const std::uint8_t* from, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | from[i];
    return value;
}

void put_values(std::uint64_t length, std::uint32_t crc, std::uint8_t* to) {
    put_be(length, LENGTH_BYTES, to);
    put_be(crc, CRC_BYTES, to + LENGTH_BYTES);
}

}  // namespace

bool write_checksum_block(ChecksumState& checksum, FailureReport& report, const Reader* input,
                          bool discard_meta, Writer& out) {
    if (!checksum.write) return true;
    if (!input) return fail<Message::no_input_stream>(report);
    const std::uint8_t* jpeg = input->data();
    std::size_t size = input->total_size();
    ByteVector kept;  // what -d keeps of the input, made by the filter
    if (discard_meta) {
        // The filtered copy must live until the CRC is taken, because jpeg points into it from
        // here on.
        kept = jpeg_without_meta(jpeg, size);
        jpeg = kept.data();
        size = kept.size();
    }
    std::uint8_t block[CHECKSUM_BLOCK_SIZE] = {CHECKSUM_BLOCK_CODE};
    put_values(size, crc32c(jpeg, size), block + 1);
    // Offset of the values, one past the code byte, so it must be taken before the block is
    // written. With 10 bytes already out, the values fill offsets 11 to 22.
    checksum.written_at = out.bytes_written() + 1;
    out.write_bytes(block, sizeof block);
    return true;
}

bool read_checksum_block(ChecksumState& checksum, FailureReport& report, Reader& in) {
    std::uint8_t values[LENGTH_BYTES + CRC_BYTES];
    // A short read leaves checksum unchanged.
    if (in.read_bytes(values, sizeof values) != sizeof values)
        return fail<Message::unexpected_end_of_data>(report);
    checksum.present = true;
    checksum.length = get_be(values, LENGTH_BYTES);
    checksum.crc = static_cast<std::uint32_t>(get_be(values + LENGTH_BYTES, CRC_BYTES));
    // Its verification compresses the restored JPEG again, with the block.
    checksum.write = true;
    return true;
}

bool check_restored_jpeg(ChecksumState& checksum, FailureReport& report, const std::uint8_t* jpeg,
                         std::size_t size) {
    if (!checksum.present) return true;
    // Kept before any comparison, because restamp_checksum_block needs them even when a mismatch
    // is tolerated.
    checksum.restored_length = size;
    checksum.restored_crc = crc32c(jpeg, size);
    if (!checksum.enforced) return true;
    if (checksum.restored_length != checksum.length)
        return fail<Message::checksum_length_mismatch>(
            report, static_cast<unsigned long long>(checksum.restored_length),
            static_cast<unsigned long long>(checksum.length));
    if (checksum.restored_crc != checksum.crc) return fail<Message::checksum_mismatch>(report);
    return true;
}

// Needs the offset from a write and the values from a check. The new values take the same 12
// bytes, so nothing behind them moves.
void restamp_checksum_block(const ChecksumState& checksum, std::vector<std::uint8_t>& tsy) {
    if (!checksum.write || !checksum.present) return;
    // Leaves data too short to hold the values untouched: an offset of 11 needs at least 23 bytes.
    if (checksum.written_at + LENGTH_BYTES + CRC_BYTES > tsy.size()) return;
    put_values(checksum.restored_length, checksum.restored_crc, tsy.data() + checksum.written_at);
}

}  // namespace tessary
