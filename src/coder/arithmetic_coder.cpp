#include "coder/arithmetic_coder.h"

#include <algorithm>

namespace tessary {

namespace {
constexpr std::size_t INITIAL_CAPACITY = std::size_t(1) << 16;
}

ArithmeticEncoder::ArithmeticEncoder(Writer& out) : out_(out) { buffer_.reserve(INITIAL_CAPACITY); }

ArithmeticEncoder::~ArithmeticEncoder() {
    if (finished_) return;
    try {
        finish();
    } catch (...) {
        // A destructor must not throw; the Writer reports its own failures.
    }
}

void ArithmeticEncoder::flush_word() {
    // 32 to 63 bits are waiting: the oldest 32 become four bytes.
    bit_count_ -= 32;
    const auto word = static_cast<std::uint32_t>(bit_buffer_ >> bit_count_);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                                   static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
    buffer_.insert(buffer_.end(), bytes, bytes + 4);
    bit_buffer_ &= (std::uint64_t(1) << bit_count_) - 1;
}

void ArithmeticEncoder::finish() {
    if (finished_) return;
    finished_ = true;
    if (low_ < coder_limits::QUARTER) {
        put_bits(1, 2);  // a 0 bit and a 1 bit
        put_run(1, pending_bits_);
    } else {
        put_bits(1, 1);  // the pending zeros are left out: the decoder reads zeros past the end
        // ... unless there are so many that the decoder would take the missing
        // bytes for a truncated stream: then they are written out.
        if (pending_bits_ > MAX_IMPLIED_ZEROS) put_run(0, pending_bits_);
    }
    // Whole bytes, then the last partial one padded with zeros.
    while (bit_count_ >= 8) {
        bit_count_ -= 8;
        buffer_.push_back(static_cast<std::uint8_t>(bit_buffer_ >> bit_count_));
    }
    if (bit_count_ != 0) buffer_.push_back(static_cast<std::uint8_t>(bit_buffer_ << (8 - bit_count_)));
    bit_buffer_ = 0;
    bit_count_ = 0;
    out_.write_vector(buffer_);
    std::vector<std::uint8_t>().swap(buffer_);
}

void ArithmeticEncoder::abandon() {
    finished_ = true;
    std::vector<std::uint8_t>().swap(buffer_);
}

ArithmeticDecoder::ArithmeticDecoder(Reader& in) : block_(BLOCK), block_next_(BLOCK), in_(in) {
    code_ = read_bits(31);
}

void ArithmeticDecoder::read_block() {
    block_.resize(BLOCK);
    std::size_t got = in_.read_bytes(block_.data(), BLOCK);
    if (got == 0) {
        // Past the end: one zero byte at a time, so that every byte read
        // beyond the data is counted.
        block_[0] = 0;
        got = 1;
        if (bytes_past_end_ <= MAX_BYTES_PAST_END) ++bytes_past_end_;
    }
    block_.resize(got);
    block_next_ = 0;
}

}  // namespace tessary
