#include "format/partition_block.h"

#include <algorithm>

namespace tessary {
namespace {

constexpr int COUNT_BYTES = 2;  // big-endian, like every number of the format
constexpr int SIZE_BYTES = 4;
// The picture's size picks one band per this many pixels (2 MP) under -1, up to
// AUTO_MAX_PARTITIONS; a picture below two of them keeps the plain format.
constexpr long long AUTO_PIXELS_PER_PARTITION = 1 << 21;
constexpr int AUTO_MAX_PARTITIONS = 32;

}  // namespace

int partition_count(const ImageState& image, int requested) {
    if (requested == -1) {
        const long long pixels = static_cast<long long>(image.image_width) * image.image_height;
        const long long bands = std::min<long long>(pixels / AUTO_PIXELS_PER_PARTITION, AUTO_MAX_PARTITIONS);
        return bands >= 2 ? static_cast<int>(bands) : 0;
    }
    if (requested < 2) return 0;
    return std::min(requested, MAX_STORED_PARTITIONS);
}

BandRows band_rows(const ImageState& image, int c, int p, int n) {
    // Bands are cut at MCU rows, so that every component's band holds the
    // same rows of the picture; a component's rows follow from its share.
    const long long mcu_rows = std::max(image.mcu_rows, 1);
    const long long rows = std::max(image.components[c].block_rows, 0);
    const auto start = [&](int q) {
        const long long mcu = mcu_rows * q / n;
        return static_cast<int>(rows * mcu / mcu_rows);
    };
    return {start(p), start(p + 1)};
}

bool write_partition_block(const PartitionTable& table, FailureReport& report, Writer& out) {
    if (!table.partitioned()) return true;
    std::vector<std::uint8_t> block;
    block.reserve(1 + COUNT_BYTES + SIZE_BYTES * table.sizes.size());
    block.push_back(PARTITION_BLOCK_CODE);
    const std::size_t count = table.sizes.size();
    if (count > static_cast<std::size_t>(MAX_STORED_PARTITIONS)) return fail<Message::internal_error>(report);
    block.push_back(static_cast<std::uint8_t>(count >> 8));
    block.push_back(static_cast<std::uint8_t>(count));
    for (const std::uint32_t size : table.sizes)
        for (int i = SIZE_BYTES - 1; i >= 0; --i) block.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.write_vector(block);
    return true;
}

bool read_partition_block(PartitionTable& table, FailureReport& report, Reader& in) {
    std::uint8_t count_bytes[COUNT_BYTES];
    if (in.read_bytes(count_bytes, COUNT_BYTES) != COUNT_BYTES)
        return fail<Message::unexpected_end_of_data>(report);
    const std::size_t count = std::size_t{count_bytes[0]} << 8 | count_bytes[1];
    if (count < 2) return fail<Message::corrupt_tsy_data>(report);
    // The sizes are read from the input, so they take no more memory than it.
    if (in.total_size() - in.bytes_consumed() < count * SIZE_BYTES)
        return fail<Message::unexpected_end_of_data>(report);
    table.sizes.assign(count, 0);
    for (std::uint32_t& size : table.sizes) {
        std::uint8_t bytes[SIZE_BYTES];
        in.read_bytes(bytes, SIZE_BYTES);
        for (const std::uint8_t b : bytes) size = size << 8 | b;
    }
    return true;
}

}  // namespace tessary
