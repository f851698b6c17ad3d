// The coefficient segments of a partitioned file: band p of n holds every
// component's block rows of MCU rows [p*R/n, (p+1)*R/n), coded with fresh
// models as if the band were the whole picture, in a stream of its own. The
// bands are coded and decoded on up to `threads` threads at once; the bytes
// depend on n only. The scan order of each component is the picture's and
// stays in the main stream.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/segments.h"
#include "streams/reader.h"
#include "streams/writer.h"

namespace tessary {

// What the bands did on other threads, for tests.
struct PartitionProbe {
    // Set by a test: the calling thread leaves every band to the others.
    bool caller_takes_none = false;
    // Bands coded or decoded on a thread other than the calling one.
    std::atomic<int> bands_off_caller{0};
};

// The stream of each of `count` bands into `streams`.
// @return false (failure report set) when a band cannot be coded.
bool encode_partitions(const SegmentParts& parts, int count, int threads, std::vector<ByteVector>& streams,
                       PartitionProbe& probe);
bool encode_partitions(const SegmentParts& parts, int count, int threads, std::vector<ByteVector>& streams);

// Decodes each band's stream into its rows of the image (set up for the
// frame, scan orders decoded). @return false (failure report set) when a
// stream is damaged; the other bands then end too.
bool decode_partitions(const SegmentParts& parts, const std::vector<ByteSpan>& streams, int threads,
                       PartitionProbe& probe);
bool decode_partitions(const SegmentParts& parts, const std::vector<ByteSpan>& streams, int threads);

}  // namespace tessary
