// Binary arithmetic coder with 31-bit registers and deferred underflow bits.
// It knows nothing of symbols: models describe each decision as a SymbolRange.
#pragma once
#include <cstdint>
#include <vector>

#include "streams/reader.h"
#include "streams/writer.h"

namespace tessary {

class SymbolModel;
class BinaryModel;

// REQUIRES: low_count < high_count <= total, 1 <= total <= 2^29.
struct SymbolRange {
    std::uint32_t low_count;
    std::uint32_t high_count;
    std::uint32_t total;
};

namespace coder_limits {
constexpr std::uint32_t HALF = 0x40000000;
constexpr std::uint32_t QUARTER = 0x20000000;
constexpr std::uint32_t THREE_QUARTERS = 0x60000000;
constexpr std::uint32_t BELOW_HALF = 0x3FFFFFFF;  // clears the half bit
constexpr std::uint32_t TOP = 0x7FFFFFFF;
}  // namespace coder_limits

class ArithmeticEncoder {
public:
    explicit ArithmeticEncoder(Writer& out);  // writes nothing yet
    ~ArithmeticEncoder();                     // finishes if not finished
    ArithmeticEncoder(const ArithmeticEncoder&) = delete;
    ArithmeticEncoder& operator=(const ArithmeticEncoder&) = delete;

    void encode_range(const SymbolRange& r);
    // Terminates the code and hands the whole body to the Writer in one
    // write_vector call. Later calls do nothing.
    void finish();
    // Drops everything coded so far: nothing will be written, not even on destruction.
    void abandon();

    // REQUIRES: 0 <= s < symbol count, s not excluded.
    void encode_symbol(SymbolModel& m, int s);
    void encode_bit(BinaryModel& m, int bit);

private:
    void put_bit(std::uint32_t bit);
    // Writes `count` copies of `bit`: fills the current byte, appends whole
    // bytes, then starts the next byte with the rest.
    void put_bits(std::uint32_t bit, std::uint32_t count);

    std::uint32_t low_ = 0;
    std::uint32_t high_ = coder_limits::TOP;
    std::uint32_t pending_bits_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::uint32_t current_byte_ = 0;
    int bits_in_byte_ = 0;
    Writer& out_;
    bool finished_ = false;
};

class ArithmeticDecoder {
public:
    explicit ArithmeticDecoder(Reader& in);  // reads the first 31 bits
    ArithmeticDecoder(const ArithmeticDecoder&) = delete;
    ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

    // REQUIRES: 1 <= total <= 2^29; otherwise the decoder turns corrupt and
    // the count is 0.
    std::uint32_t decode_count(std::uint32_t total);
    // REQUIRES: follows the decode_count call for the same total.
    void decode_range(const SymbolRange& r);

    // Always returns a symbol the model can code; on corrupt data it returns
    // some valid symbol and marks the decoder corrupt.
    int decode_symbol(SymbolModel& m);
    int decode_bit(BinaryModel& m);

    // True once the data was found corrupt (a decoded count outside the coded
    // total, or nothing left to decode at order -1) or the decoder had to read
    // far beyond the end of its input; no stream written by the encoder does
    // either. Callers stop decoding when it turns true.
    bool corrupt() const { return corrupt_ || bytes_past_end_ > MAX_BYTES_PAST_END; }
    void mark_corrupt() { corrupt_ = true; }

private:
    static constexpr std::uint32_t MAX_BYTES_PAST_END = 16;
    std::uint32_t next_bit();
    void next_byte();

    std::uint32_t code_ = 0;
    std::uint32_t low_ = 0;
    std::uint32_t high_ = coder_limits::TOP;
    std::uint32_t step_ = 1;
    std::uint32_t current_byte_ = 0;
    int bits_left_ = 0;
    std::uint32_t bytes_past_end_ = 0;
    bool corrupt_ = false;
    Reader& in_;
};

// ---- hot paths, inline -----------------------------------------------------

inline void ArithmeticEncoder::put_bit(std::uint32_t bit) {
    current_byte_ = (current_byte_ << 1) | bit;
    if (++bits_in_byte_ == 8) {
        buffer_.push_back(static_cast<std::uint8_t>(current_byte_));
        current_byte_ = 0;
        bits_in_byte_ = 0;
    }
}

inline void ArithmeticEncoder::encode_range(const SymbolRange& r) {
    using namespace coder_limits;
    const std::uint32_t step = (high_ - low_ + 1) / r.total;
    high_ = low_ + step * r.high_count - 1;
    low_ += step * r.low_count;
    while (low_ >= HALF || high_ < HALF) {
        if (high_ < HALF) {
            put_bit(0);
            if (pending_bits_ != 0) put_bits(1, pending_bits_);
        } else {
            put_bit(1);
            low_ &= BELOW_HALF;
            high_ &= BELOW_HALF;
            if (pending_bits_ != 0) put_bits(0, pending_bits_);
        }
        pending_bits_ = 0;
        low_ <<= 1;
        high_ = (high_ << 1) | 1;
    }
    while (low_ >= QUARTER && high_ < THREE_QUARTERS) {
        ++pending_bits_;
        low_ = (low_ - QUARTER) << 1;
        high_ = ((high_ - QUARTER) << 1) | 1;
    }
}

inline std::uint32_t ArithmeticDecoder::next_bit() {
    if (bits_left_ == 0) next_byte();
    --bits_left_;
    return (current_byte_ >> bits_left_) & 1;
}

inline std::uint32_t ArithmeticDecoder::decode_count(std::uint32_t total) {
    const std::uint32_t width = high_ - low_ + 1;  // more than 2^29 between calls
    if (total - 1 >= width) {                      // total 0, or too large for a step of 1
        corrupt_ = true;
        step_ = 1;
        return 0;
    }
    step_ = width / total;
    return (code_ - low_) / step_;
}

inline void ArithmeticDecoder::decode_range(const SymbolRange& r) {
    using namespace coder_limits;
    high_ = low_ + step_ * r.high_count - 1;
    low_ += step_ * r.low_count;
    for (;;) {
        if (low_ >= HALF) {
            low_ &= BELOW_HALF;
            high_ &= BELOW_HALF;
            code_ &= BELOW_HALF;
        } else if (high_ >= HALF) {
            while (low_ >= QUARTER && high_ < THREE_QUARTERS) {
                low_ = (low_ - QUARTER) << 1;
                high_ = ((high_ - QUARTER) << 1) | 1;
                code_ = ((code_ - QUARTER) << 1) | next_bit();
            }
            return;
        }
        low_ <<= 1;
        high_ = (high_ << 1) | 1;
        code_ = (code_ << 1) | next_bit();
    }
}

}  // namespace tessary

// The bit coding is small and runs for every coded bit: inline it too.
#include "coder/binary_model.h"

namespace tessary {

inline void ArithmeticEncoder::encode_bit(BinaryModel& m, int bit) {
    BinaryModel::Node& n = m.coding_node();
    const int b = bit != 0;
    const std::uint32_t c0 = n.count[0];
    const std::uint32_t t = n.total;
    encode_range(b ? SymbolRange{c0, t, t} : SymbolRange{0, c0, t});
    BinaryModel::update(n, b);
}

inline int ArithmeticDecoder::decode_bit(BinaryModel& m) {
    BinaryModel::Node& n = m.coding_node();
    const std::uint32_t c0 = n.count[0];
    const std::uint32_t t = n.total;
    const std::uint32_t count = decode_count(t);
    if (count >= t) corrupt_ = true;  // no stream from the encoder leads here
    const int b = count >= c0;
    decode_range(b ? SymbolRange{c0, t, t} : SymbolRange{0, c0, t});
    BinaryModel::update(n, b);
    return b;
}

}  // namespace tessary
