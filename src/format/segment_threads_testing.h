// For tests: the threaded segment coding with other threads and log sizes.
#pragma once
#include <cstddef>

#include "coder/arithmetic_coder.h"
#include "codec/codec_context.h"

namespace tessary {

struct SegmentThreading {
    std::size_t held_words;   // logged ahead of the segment being coded, at most (about)
    std::size_t chunk_words;  // words a log hands over at once; at least 3
};

// encode_segments with `threads` instead of ctx.threads.
bool encode_segments_with(CodecContext& ctx, ArithmeticEncoder& coder, int threads,
                          const SegmentThreading& threading);

}  // namespace tessary
