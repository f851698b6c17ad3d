// For tests: the threaded segment coding with other threads and log sizes.
#pragma once
#include <cstddef>

#include "coder/arithmetic_coder.h"
#include "format/segments.h"

namespace tessary {

struct SegmentThreading {
    std::size_t held_words;   // logged ahead of the segment being coded, at most (about)
    std::size_t chunk_words;  // words a log hands over at once; at least 3
};

// What a compression's segments did on other threads.
struct SegmentThreadsProbe {
    // Set by the test: the coding thread leaves every segment but its own to
    // the other threads (rather than coding one no thread has taken yet), so
    // that a run uses them however the threads are scheduled.
    bool others_take_all = false;
    // Segments worked out on another thread and coded from its log.
    std::size_t coded_from_logs = 0;
};

// encode_segments with other log sizes.
bool encode_segments_with(const SegmentParts& parts, ArithmeticEncoder& coder, int threads,
                          const SegmentThreading& threading, SegmentThreadsProbe& probe);
bool encode_segments_with(const SegmentParts& parts, ArithmeticEncoder& coder, int threads,
                          const SegmentThreading& threading);

// encode_segments, as a compression runs it, with the probe.
bool encode_segments(const SegmentParts& parts, ArithmeticEncoder& coder, int threads,
                     SegmentThreadsProbe& probe);

}  // namespace tessary
