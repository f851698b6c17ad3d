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
    // Deferred zeros that finish() may leave for the decoder to imply: well
    // inside what the decoder reads past the end before it calls a stream
    // truncated (ArithmeticDecoder::corrupt).
    static constexpr std::uint32_t MAX_IMPLIED_ZEROS = 32;

    // Appends the low `count` bits of `bits` (count <= 32), most significant first.
    void put_bits(std::uint32_t bits, int count);
    // Appends `count` copies of `bit`.
    void put_run(std::uint32_t bit, std::uint32_t count) {
        const std::uint32_t word = bit ? 0xFFFFFFFF : 0;
        for (; count >= 32; count -= 32) put_bits(word, 32);
        if (count != 0) put_bits(word >> (32 - count), static_cast<int>(count));
    }
    void flush_word();

    std::uint32_t low_ = 0;
    std::uint32_t high_ = coder_limits::TOP;
    std::uint32_t pending_bits_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t bit_buffer_ = 0;  // bits not yet in buffer_, the newest lowest
    int bit_count_ = 0;             // 0 .. 31 between calls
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
    // total, or nothing left to decode at order -1) or the decoder has read
    // more than 16 bytes past the end of its input. A stream from the encoder
    // needs at most 13 such bytes (its 31-bit window, the read-ahead, and the
    // at most 32 deferred zeros the encoder leaves out at the end), while the
    // limit keeps truncation easy to catch. Callers stop decoding when it
    // turns true.
    bool corrupt() const { return corrupt_ || bytes_past_end_ > MAX_BYTES_PAST_END; }
    void mark_corrupt() { corrupt_ = true; }

private:
    static constexpr std::uint32_t MAX_BYTES_PAST_END = 16;
    // decode_count for the models, without its second division: sets step_
    // and returns code - low, whose quotient by step_ is the count. The
    // models compare it with step_ times their cumulative counts instead
    // (offset >= step * c exactly when count >= c). An offset at or above
    // step_ * total (corrupt data) marks the decoder corrupt and becomes one
    // in the last count. REQUIRES: 1 <= total <= 2^29.
    std::uint32_t start_interval(std::uint32_t total);
    // The next `count` bits of the input (count <= 31); zeros past its end.
    std::uint32_t read_bits(int count);
    // Tops the bit buffer up with whole bytes; the input is read in blocks.
    void refill();
    void read_block();
    static constexpr std::size_t BLOCK = 4096;

    std::uint32_t code_ = 0;
    std::uint32_t low_ = 0;
    std::uint32_t high_ = coder_limits::TOP;
    std::uint32_t step_ = 1;
    std::uint64_t bit_buffer_ = 0;  // input bits not taken yet, the next highest
    int bit_count_ = 0;
    std::vector<std::uint8_t> block_;  // input read ahead, block_[block_next_] next
    std::size_t block_next_ = 0;
    std::uint32_t bytes_past_end_ = 0;
    bool corrupt_ = false;
    Reader& in_;
};

// ---- hot paths, inline -----------------------------------------------------
//
// Renormalisation moves whole groups of bits at once. While low and high
// agree in their top bit (bit 30), the bit is settled and both shift left:
// that happens for exactly as many bits as they agree in. Then, while low is
// 01... and high 10... (the middle half), one more bit is deferred per step;
// that happens for as many bits below bit 30 as have a 1 in low and a 0 in
// high. Counting leading bits gives both numbers without a loop.

namespace coder_detail {
// Shifts while low and high agree in bit 30 (0 .. 31; 31 when they are equal).
inline int settled_bits(std::uint32_t low, std::uint32_t high) {
    return __builtin_clz(((low ^ high) << 1) | 1);
}
// Middle-half steps once low < half <= high (0 .. 30).
inline int deferred_bits(std::uint32_t low, std::uint32_t high) {
    return __builtin_clz(~((low & ~high) << 2));
}
inline std::uint32_t low_ones(int n) { return (std::uint32_t(1) << n) - 1; }  // n <= 31
// deferred_bits after the shift by k = settled_bits(low, high), from
// low & ~high before it: shifting both by k shifts their low & ~high by k,
// so this needs no wait for the shifted low and high.
inline int deferred_after(std::uint32_t low_not_high, int k) {
    return __builtin_clz(~static_cast<std::uint32_t>(static_cast<std::uint64_t>(low_not_high) << (k + 2)));
}

// Every coded decision divides the range by its total; small totals (all of
// a BinaryModel's, most of a SymbolModel's) take a multiplication by a
// rounded-up reciprocal instead. With m = ceil(2^63 / d) = (2^63 + e) / d,
// 0 <= e < d, and n = q * d + r (0 <= r < d):
//   n * m / 2^63 = q + (r + n * e / 2^63) / d,
// and n * e < 2^31 * RECIPROCAL_TOTALS < 2^63 keeps the bracket below d,
// so the floor is exactly q for every n <= 2^31.
constexpr std::uint32_t RECIPROCAL_TOTALS = 2048;
struct Reciprocals {
    std::uint64_t m[RECIPROCAL_TOTALS];  // m[0] unused
    constexpr Reciprocals() : m() {
        for (std::uint32_t d = 1; d < RECIPROCAL_TOTALS; ++d) m[d] = ((std::uint64_t(1) << 63) - 1) / d + 1;
    }
};
inline constexpr Reciprocals RECIPROCALS{};
static_assert(RECIPROCALS.m[1] == std::uint64_t(1) << 63 && RECIPROCALS.m[3] == 0x2AAAAAAAAAAAAAABu,
              "rounded-up reciprocals");

// floor(n / d). REQUIRES: n <= 2^31, d >= 1.
inline std::uint32_t divide_range(std::uint32_t n, std::uint32_t d) {
    if (d >= RECIPROCAL_TOTALS) return n / d;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(n) * RECIPROCALS.m[d]) >> 63);
}
}  // namespace coder_detail

inline void ArithmeticEncoder::put_bits(std::uint32_t bits, int count) {
    bit_buffer_ = (bit_buffer_ << count) | bits;
    bit_count_ += count;
    if (bit_count_ >= 32) flush_word();
}

inline void ArithmeticEncoder::encode_range(const SymbolRange& r) {
    using namespace coder_limits;
    using namespace coder_detail;
    std::uint32_t low = low_, high = high_;
    const std::uint32_t step = divide_range(high - low + 1, r.total);
    high = low + step * r.high_count - 1;
    low += step * r.low_count;
    const int k = settled_bits(low, high);
    const int m = deferred_after(low & ~high, k);
    const std::uint32_t pending = pending_bits_;
    if (pending + static_cast<std::uint32_t>(k) <= 32) {
        // Without branches: the settled bits with the deferred ones, all the
        // opposite of the first settled bit, right after it. Adding
        // (2^pending - 1) << (k - 1) to the k settled bits gives exactly that
        // for either first bit. Nothing settles when k is 0.
        const std::uint64_t all = k != 0 ? ~std::uint64_t(0) : 0;
        const std::uint64_t settled = low >> (31 - k);
        const std::uint64_t run = ((std::uint64_t(1) << pending) - 1) << ((k - 1) & 63);
        put_bits(static_cast<std::uint32_t>((settled + run) & all),
                 static_cast<int>((pending + static_cast<std::uint32_t>(k)) & all));
        pending_bits_ = (pending & ~static_cast<std::uint32_t>(all)) + static_cast<std::uint32_t>(m);
    } else {
        if (k != 0) {
            const std::uint32_t first = low >> 30;
            put_bits(first, 1);
            put_run(first ^ 1, pending);
            pending_bits_ = 0;
            put_bits((low >> (31 - k)) & low_ones(k - 1), k - 1);
        }
        pending_bits_ += m;
    }
    low = (low << k) & TOP;
    high = ((high << k) | low_ones(k)) & TOP;
    low_ = ((low - HALF) << m) + HALF;
    high_ = ((high - HALF) << m) + HALF + low_ones(m);
}

inline void ArithmeticDecoder::refill() {
    // At least 32 bits, so that any read of up to 31 bits is covered, and at
    // most 39, so that bit_count_ stays below 64.
    while (bit_count_ < 32) {
        if (block_next_ == block_.size()) read_block();
        bit_buffer_ = (bit_buffer_ << 8) | block_[block_next_++];
        bit_count_ += 8;
    }
}

inline std::uint32_t ArithmeticDecoder::read_bits(int count) {
    if (bit_count_ < count) refill();
    bit_count_ -= count;
    return static_cast<std::uint32_t>(bit_buffer_ >> bit_count_) & coder_detail::low_ones(count);
}

inline std::uint32_t ArithmeticDecoder::start_interval(std::uint32_t total) {
    step_ = coder_detail::divide_range(high_ - low_ + 1, total);
    const std::uint32_t offset = code_ - low_;
    if (offset < step_ * total) return offset;
    corrupt_ = true;  // no stream from the encoder leads here
    return step_ * (total - 1);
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
    using namespace coder_detail;
    std::uint32_t low = low_, high = high_;
    high = low + step_ * r.high_count - 1;
    low += step_ * r.low_count;
    // The same steps as the encoder's; code follows low. Keeping code to 31
    // bits changes nothing for a stream from the encoder, where code always
    // lies between low and high, and keeps damaged streams tame.
    const int k = settled_bits(low, high);
    const int m = deferred_after(low & ~high, k);
    low = (low << k) & TOP;
    high = ((high << k) | low_ones(k)) & TOP;
    low_ = ((low - HALF) << m) + HALF;
    high_ = ((high - HALF) << m) + HALF + low_ones(m);
    const std::uint32_t code = ((code_ << k) | read_bits(k)) & TOP;
    code_ = (((code - HALF) << m) + HALF + read_bits(m)) & TOP;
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
    const std::uint32_t offset = start_interval(t);  // sets step_
    const int b = offset >= step_ * c0;
    decode_range(b ? SymbolRange{c0, t, t} : SymbolRange{0, c0, t});
    BinaryModel::update(n, b);
    return b;
}

}  // namespace tessary
