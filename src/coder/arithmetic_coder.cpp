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

void ArithmeticEncoder::put_bits(std::uint32_t bit, std::uint32_t count) {
    while (count != 0 && bits_in_byte_ != 0) {
        put_bit(bit);
        --count;
    }
    buffer_.insert(buffer_.end(), count / 8, bit ? 0xFF : 0x00);
    for (count %= 8; count != 0; --count) put_bit(bit);
}

void ArithmeticEncoder::finish() {
    if (finished_) return;
    finished_ = true;
    if (low_ < coder_limits::QUARTER) {
        put_bit(0);
        put_bit(1);
        put_bits(1, pending_bits_);
    } else {
        put_bit(1);  // the pending zeros are left out: the decoder reads zeros past the end
    }
    if (bits_in_byte_ != 0) {
        buffer_.push_back(static_cast<std::uint8_t>(current_byte_ << (8 - bits_in_byte_)));
        current_byte_ = 0;
        bits_in_byte_ = 0;
    }
    out_.write_vector(buffer_);
    std::vector<std::uint8_t>().swap(buffer_);
}

void ArithmeticEncoder::abandon() {
    finished_ = true;
    std::vector<std::uint8_t>().swap(buffer_);
}

ArithmeticDecoder::ArithmeticDecoder(Reader& in) : in_(in) {
    for (int i = 0; i < 31; ++i) code_ = (code_ << 1) | next_bit();
}

void ArithmeticDecoder::next_byte() {
    std::uint8_t byte = 0;
    if (!in_.next_byte(byte)) {
        byte = 0;
        if (bytes_past_end_ <= MAX_BYTES_PAST_END) ++bytes_past_end_;
    }
    current_byte_ = byte;
    bits_left_ = 8;
}

}  // namespace tessary
