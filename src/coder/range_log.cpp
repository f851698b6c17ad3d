/*
 * Hands a chunk's written words to the sink before fetching the next.
 */
#include "coder/range_log.h"

#include <utility>

namespace tessary {

void RangeLog::close() {
    if (next_ == nullptr) return;
    chunk_.resize(static_cast<std::size_t>(next_ - chunk_.data()));
    // Cleared before take(), which may throw, so a later close() does nothing.
    next_ = end_ = nullptr;
    if (!chunk_.empty()) sink_.take(std::move(chunk_));
    chunk_ = Chunk();
}

void RangeLog::start_chunk() {
    close();
    chunk_ = sink_.next_chunk();
    chunk_.resize(chunk_words_);
    next_ = chunk_.data();
    end_ = next_ + chunk_.size();
}

}  // namespace tessary
