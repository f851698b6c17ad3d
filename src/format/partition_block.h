// The partition block of the TSY container: a plain block before the version
// code, written only on request, that cuts the coefficient segments into
// bands of MCU rows, each its own arithmetic-coded stream after the main one,
// and gives the streams' sizes so that a decoder can start them all at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/failure_report.h"
#include "jpeg/image_state.h"
#include "streams/reader.h"
#include "streams/writer.h"

namespace tessary {

// A program that does not know the block meets a code below 20 and asks for
// a newer version.
constexpr std::uint8_t PARTITION_BLOCK_CODE = 3;
// The count is two bytes, so a file can hold this many bands (the options
// ask for at most MAX_PARTITIONS); a request for more writes this many.
constexpr int MAX_STORED_PARTITIONS = 65535;

// The band streams of a file, as its block gives them: none for a plain file.
struct PartitionTable {
    std::vector<std::uint32_t> sizes;  // bytes of each band's stream, in band order
    bool partitioned() const { return !sizes.empty(); }
};

// The bands a compression asked for `requested` (the option: 0 or 1 plain,
// N >= 2, -1 from the picture's size) writes: 0 for a plain file.
int partition_count(const ImageState& image, int requested);

// The block rows [first, end) of component c in band p of n.
struct BandRows {
    int first;
    int end;
};
BandRows band_rows(const ImageState& image, int c, int p, int n);

// Writes the block (code byte included) for `table`.
// @return false (report set) when a stream is too large for its size field.
bool write_partition_block(const PartitionTable& table, FailureReport& report, Writer& out);

// Reads the rest of a block whose code byte was just read; a later block
// replaces an earlier one. @return false (report set) when the count is out
// of range or the input ends inside it.
bool read_partition_block(PartitionTable& table, FailureReport& report, Reader& in);

}  // namespace tessary
