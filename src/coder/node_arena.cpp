/*
 * Replaces a chunk too full for a request, abandoning its tail.
 */
#include "coder/node_arena.h"

#include <algorithm>

namespace tessary {

void NodeArena::add_chunk(std::size_t bytes) {
    const std::size_t size = std::max(bytes, chunk_size_);
    chunks_.emplace_back(new unsigned char[size]);
    next_ = chunks_.back().get();
    left_ = size;
    // Sizes run 1024, 2048 and so on, up to 1 MiB.
    chunk_size_ = std::min(chunk_size_ * 2, LARGEST_CHUNK);
}

}  // namespace tessary
