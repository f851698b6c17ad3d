#include "coder/arithmetic_coder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tessary {

namespace {
constexpr std::size_t INITIAL_CAPACITY = std::size_t(1) << 16;
// Room flush() needs behind the written bytes: it stores a whole word.
constexpr std::size_t FLUSH_ROOM = 8;
// The buffer's capacity doubles, but only this much of it is filled ahead of
// the bytes written, so that memory not needed yet is not touched.
constexpr std::size_t AHEAD = 4096;
}  // namespace

ArithmeticEncoder::ArithmeticEncoder(Writer& out) : out_(&out) {}

ArithmeticEncoder::~ArithmeticEncoder() {
    if (finished_) return;
    try {
        finish();
    } catch (...) {
        // A destructor must not throw; the Writer reports its own failures.
    }
}

ArithmeticEncoder::State ArithmeticEncoder::flush(State s) {
    const int bits = above(s);
    if (((s.low >> (31 + bits)) & 1) != 0) add_carry();  // the carry bit
    if (buffer_.size() - size_ < FLUSH_ROOM) {
        if (buffer_.capacity() - buffer_.size() < AHEAD)
            buffer_.reserve(std::max(INITIAL_CAPACITY, 2 * buffer_.capacity()));
        buffer_.resize(buffer_.size() + AHEAD);
        room_ = buffer_.size() - FLUSH_ROOM + 1;
    }
    return store_bytes(s, bits);
}

ArithmeticEncoder::State ArithmeticEncoder::shift_far(State s, int shift) {
    // Only the ranges of large totals (above 2^15) get here.
    while (shift > 0) {
        const int part = std::min(shift, FAST_SHIFT);
        s.low <<= part;
        s.range <<= part;
        if (flush_due(s)) s = flush(s);
        shift -= part;
    }
    return s;
}

void ArithmeticEncoder::finish() {
    if (finished_) return;
    finished_ = true;
    using namespace coder_limits;
    // The interval straddles the point where its ends first differ. From a
    // low end in the lowest quarter below it the code closes with 0 1 (the
    // point less a quarter), else with the 1 of the point itself, whose
    // deferred zeros are left out.
    const std::uint64_t high = state_.low + state_.range - 1;
    const int t = 63 - leading_zeros(state_.low ^ high);
    const std::uint64_t point = high & ~((std::uint64_t(1) << t) - 1);
    const bool lowest_quarter = state_.low < point - QUARTER;
    std::uint64_t bits =
        8 * static_cast<std::uint64_t>(size_) + static_cast<std::uint64_t>(above(state_)) + 1;  // to bit 30
    if (lowest_quarter) ++bits;                                                                 // to bit 29
    // Bits 30 and 29 join the unwritten ones; then everything goes out,
    // padded with zeros to a whole byte. (The point keeps the mark.)
    state_.low = (lowest_quarter ? point - QUARTER : point) << 2;
    const int padding = -above(state_) & 7;
    state_.low <<= padding;
    state_ = flush(state_);
    if (!lowest_quarter) {
        int zeros = 0;
        while (zeros <= coder_limits::MAX_IMPLIED_ZEROS && zeros < static_cast<int>(bits)) {
            const std::uint64_t bit = bits - 1 - static_cast<std::uint64_t>(zeros);
            if ((buffer_[bit >> 3] >> (7 - (bit & 7))) & 1) break;
            ++zeros;
        }
        // A long run is written out, so that the decoder never has to imply it.
        if (zeros <= coder_limits::MAX_IMPLIED_ZEROS) bits -= static_cast<std::uint64_t>(zeros);
    }
    size_ = static_cast<std::size_t>((bits + 7) / 8);
    buffer_.resize(size_);
    out_->write_owned(std::move(buffer_));
    std::vector<std::uint8_t>().swap(buffer_);
    size_ = room_ = 0;
}

void ArithmeticEncoder::abandon() {
    finished_ = true;
    std::vector<std::uint8_t>().swap(buffer_);
    size_ = room_ = 0;
}

ArithmeticDecoder::ArithmeticDecoder(Reader& in) : in_(&in), block_(BLOCK) {
    next_ = end_ = start_ = block_.data();
    start();
}

ArithmeticDecoder::ArithmeticDecoder(const std::uint8_t* data, std::size_t size)
    : input_size_(size), at_end_(true) {
    next_ = start_ = data;
    end_ = data + size;
    start();
}

void ArithmeticDecoder::start() {
    LocalDecoder local(*this);
    local.refill();
    local.take_bits_far(31);
    local.save();
}

void ArithmeticDecoder::refill_slow() {
    if (in_ != nullptr && !at_end_) {
        // Keep the bytes left and read the next block behind them.
        const std::size_t left = static_cast<std::size_t>(end_ - next_);
        loaded_before_ = loaded();
        std::memmove(block_.data(), next_, left);
        std::size_t have = left;
        while (have < FLUSH_ROOM && !at_end_) {
            const std::size_t got = in_->read_bytes(block_.data() + have, BLOCK - have);
            if (got == 0) at_end_ = true;
            have += got;
            input_size_ += got;
        }
        next_ = start_ = block_.data();
        end_ = next_ + have;
        if (have >= 8) {
            LocalDecoder local(*this);
            local.refill();
            local.save();
            return;
        }
    }
    // The last few bytes one at a time, then zeros.
    while (ahead(state_) <= 24) {
        std::uint64_t byte = 0;
        if (next_ != end_) {
            byte = *next_++;
        } else {
            past_end_ = true;
            ++loaded_before_;
        }
        const int mark = trailing_zeros(state_.window);  // 8 or more
        state_.window = (state_.window & (state_.window - 1)) | (byte << 1 | 1) << (mark - 8);
    }
}

bool ArithmeticDecoder::ends_too_early(bool final) const {
    using namespace coder_limits;
    if (!at_end_ && !final) return false;
    const std::uint64_t consumed =
        loaded() * 8 - static_cast<std::uint64_t>(ahead(state_));  // through the window
    // Before a Reader has run dry its input reaches past every bit the
    // checks below look at.
    const std::uint64_t available = at_end_ ? 8 * input_size_ : ~std::uint64_t(0) >> 2;
    if (consumed > available + MAX_BITS_PAST_END) return true;
    // The interval straddles the point where its ends first differ, bit t;
    // it has been deferring a bit for each place t lies above bit 30. A
    // carry out of the 64 bits kept means more than 33 of them.
    const std::uint64_t high = state_.low + state_.range - 1;
    const bool far = high < state_.low;
    const auto deferred = static_cast<std::uint64_t>(far ? 34 : 63 - leading_zeros(state_.low ^ high) - 30);
    const std::uint64_t shifts = consumed - 31;  // the window's first bit
    // Every settled bit, then at least the closing 1.
    if (!final) return !far && shifts - deferred + 1 > available;
    // The termination (ArithmeticEncoder::finish) from the low end in the
    // 31-bit window, whose top bit the deferred bits flip in the plain
    // number: from the lowest quarter a quarter, through its 0 1; else the
    // midpoint, through its 1, the deferred zeros left out.
    const std::uint32_t low = (static_cast<std::uint32_t>(state_.low) & TOP) ^ (deferred != 0 ? HALF : 0);
    const bool lowest_quarter = low < QUARTER;
    if (far && !lowest_quarter) return false;  // where its 1 lies is not known
    const std::uint64_t needed = lowest_quarter ? shifts + 2 : shifts - deferred + 1;
    if (needed > available) return true;
    // The code must be that value in every bit up to the end of the byte
    // the termination ends in (the padding is zeros); bytes after it, if
    // any, are ignored. Code and value lie in the interval, so their
    // difference is exact in 32 bits.
    const std::uint32_t extra = offset_of(state_) - ((lowest_quarter ? QUARTER : HALF) - low);
    if (extra >= FULL_RANGE) return true;  // the code lies below the value
    const std::uint64_t padded = (needed + 7) & ~std::uint64_t(7);
    if (padded == available) return extra != 0;  // nothing follows: zeros to the end of the window
    if (padded <= shifts) return false;          // the termination ended before the window
    const auto window_bits = static_cast<int>(padded - shifts);  // at most 9
    return (extra >> (31 - window_bits)) != 0;
}

bool ArithmeticDecoder::finish() {
    if (ends_too_early(true)) corrupt_ = true;
    return !corrupt();
}

}  // namespace tessary
