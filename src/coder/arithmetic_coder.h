// Binary arithmetic coder over 31-bit intervals that renormalise a bit at a
// time (settled bits, and deferred bits while the interval straddles the
// midpoint). It knows nothing of symbols: models describe each decision as a
// SymbolRange.
//
// The deferred bits are never counted: both sides keep the interval's low end
// as a plain number, and a bit is deferred exactly as long as a later carry
// can still change it. The encoder writes whole bytes of that number and
// propagates a carry into the bytes already written; the decoder only keeps
// the distance of the code from the low end. The bits are those of the
// bit-at-a-time coder (tests/coder/reference_coder.h is the literal one).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "coder/binary_model.h"  // its counts are coded directly, and callers get the model with the coder
#include "common/dispatch.h"
#include "common/bit_length.h"
#include "streams/reader.h"
#include "streams/writer.h"

namespace tessary {

class SymbolModel;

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
constexpr std::uint32_t FULL_RANGE = 0x80000000;  // high - low + 1 of the starting interval
// Deferred zeros the termination may leave for the decoder to imply; a
// longer run is written out. With the 30 bits the decoder's window reaches
// beyond the closing 1, a stream from the encoder never needs more than
// MAX_IMPLIED_ZEROS + 30 bits past its end.
constexpr int MAX_IMPLIED_ZEROS = 32;
constexpr int MAX_BITS_PAST_END = MAX_IMPLIED_ZEROS + 30;
}  // namespace coder_limits

namespace coder_detail {

// Every coded decision divides the range by its total; small totals (all of
// the small models', most of the others') take a multiplication by a
// rounded-up reciprocal instead, whose quotient is the high half of the
// product: no shift after it. With m = ceil(2^64 / d) = (2^64 + e) / d,
// 0 <= e < d, and n = q * d + r (0 <= r < d):
//   n * m / 2^64 = q + (r + n * e / 2^64) / d,
// and n * e < 2^32 * RECIPROCAL_TOTALS < 2^64 keeps the bracket below d,
// so the floor is exactly q for every n < 2^32. (m does not fit for d = 1.)
constexpr std::uint32_t RECIPROCAL_TOTALS = 4096;
struct Reciprocals {
    std::uint64_t m[RECIPROCAL_TOTALS];  // m[0] and m[1] unused
    constexpr Reciprocals() : m() {
        for (std::uint32_t d = 2; d < RECIPROCAL_TOTALS; ++d) m[d] = ~std::uint64_t(0) / d + 1;
    }
};
inline constexpr Reciprocals RECIPROCALS{};
static_assert(RECIPROCALS.m[2] == std::uint64_t(1) << 63 && RECIPROCALS.m[3] == 0x5555555555555556u,
              "rounded-up reciprocals");

// floor(n / d). REQUIRES: 2 <= d < RECIPROCAL_TOTALS.
inline std::uint32_t divide_by_small(std::uint32_t n, std::uint32_t d) {
#if defined(__SIZEOF_INT128__) && !defined(TESSARY_PORTABLE)
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(n) * RECIPROCALS.m[d]) >> 64);
#else
    // The high half in two 32-bit parts of m; the sum cannot overflow, as
    // n * (m >> 32) <= (2^32 - 1)^2.
    const std::uint64_t m = RECIPROCALS.m[d];
    const std::uint64_t low = std::uint64_t(n) * (m & 0xFFFFFFFF);
    return static_cast<std::uint32_t>((std::uint64_t(n) * (m >> 32) + (low >> 32)) >> 32);
#endif
}
// floor(n / d). REQUIRES: d >= 1.
inline std::uint32_t divide_range(std::uint32_t n, std::uint32_t d) {
    if (d - 2 >= RECIPROCAL_TOTALS - 2) return n / d;  // 1, or too large for the table
    return divide_by_small(n, d);
}

// Selections on the coder's chain of decisions, as conditional moves: a
// compiler may turn a plain ?: into a branch, which the data would make
// mispredict, and masks take more steps.
// @return bit != 0 ? if_set : if_clear.
inline std::uint32_t choose(std::uint32_t bit, std::uint32_t if_set, std::uint32_t if_clear) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TESSARY_PORTABLE)
    __asm__("test %[bit], %[bit]\n\tcmovnz %[set], %[clear]"
            : [clear] "+r"(if_clear)
            : [set] "r"(if_set), [bit] "r"(bit)
            : "cc");
    return if_clear;
#else
    return bit != 0 ? if_set : if_clear;
#endif
}
// A decoded bit's interval: whether `offset` lies at or above `split`, and
// then `upper` and `split` as the new range and the offset's drop, else
// `split` and 0.
struct ChosenInterval {
    std::uint32_t range;
    std::uint32_t below;
};
inline ChosenInterval choose_interval(std::uint32_t offset, std::uint32_t split, std::uint32_t upper) {
    ChosenInterval c{split, 0};
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TESSARY_PORTABLE)
    __asm__("cmp %[split], %[offset]\n\tcmovae %[upper], %[range]\n\tcmovae %[split], %[below]"
            : [range] "+&r"(c.range), [below] "+&r"(c.below)
            : [split] "r"(split), [offset] "r"(offset), [upper] "r"(upper)
            : "cc");
#else
    if (offset >= split) c = {upper, split};
#endif
    return c;
}

// The number of bits the interval [low, high] (low <= high, as plain
// numbers, high - low < 2^31) shifts by in renormalisation. The
// bit-at-a-time coder shifts while the interval lies in one half of its
// 31-bit window or in the middle half; in plain numbers that is while it
// fits between two multiples of 2^29 that are 2^30 apart. That holds down to
// the highest bit t in which low and high differ (high has the 1; t = -1
// when they are equal), and below it for every further bit in which low has
// a 1 and high a 0. So the shift is 30 - t plus the length of that run; a
// carry bit above the window only moves t and the run together, so low and
// high need only be exact in their lowest 32 bits and the carry out of them.
// REQUIRES: low != high.
inline int distinct_renormalisation_shift(std::uint64_t low, std::uint64_t high) {
    const std::uint64_t differ = low ^ high;
    // Bit t of low & ~high is 0, so after the shift by z + 1 the run starts
    // at bit 63; the ones shifted in below keep the count defined. The
    // first shift and the subtraction wait for nothing, so they are made
    // while z is counted: this is the coder's longest chain.
    const std::uint64_t pattern = (low & ~high) << 1;
    const int z = leading_zeros(differ);  // 63 - t
    const int base = z - 33;
    return base + leading_zeros(~(pattern << z));
}
inline int renormalisation_shift(std::uint64_t low, std::uint64_t high) {
    if (low == high) return 31;  // a range of 1
    return distinct_renormalisation_shift(low, high);
}

// The ranges the models leave: their totals stay below 2^12, and a range
// is above 2^29 before every decision, so it is at least 2^17 after one.
// Its ends then differ, and it shifts by at most 14 bits.
constexpr std::uint32_t MODEL_TOTALS = RECIPROCAL_TOTALS;  // they all divide by a reciprocal
constexpr int MODEL_SHIFT = 14;
template <bool FromModel>
inline int shift_after(std::uint64_t low, std::uint64_t high) {
    return FromModel ? distinct_renormalisation_shift(low, high) : renormalisation_shift(low, high);
}

}  // namespace coder_detail

class LocalEncoder;
class LocalDecoder;

class ArithmeticEncoder {
public:
    explicit ArithmeticEncoder(Writer& out);  // writes nothing yet
    ~ArithmeticEncoder();  // finishes if not finished
    ArithmeticEncoder(const ArithmeticEncoder&) = delete;
    ArithmeticEncoder& operator=(const ArithmeticEncoder&) = delete;

    void encode_range(const SymbolRange& r) { code_interval(r.total, r.low_count, r.high_count); }
    // Sets aside room for a body of about `bytes`: a buffer that doubles
    // copies what it holds and touches fresh memory each time. Only what is
    // written is touched.
    void reserve(std::size_t bytes) { buffer_.reserve(bytes); }
    // Terminates the code and hands the whole body to the Writer in one
    // write_owned call. Later calls do nothing.
    void finish();
    // Drops everything coded so far: nothing will be written, not even on destruction.
    void abandon();

    // REQUIRES: 0 <= s < symbol count, s not excluded.
    void encode_symbol(SymbolModel& m, int s);
    void encode_bit(BinaryModel& m, int bit);

private:
    friend class LocalEncoder;

    // Whole bytes of low above the window are written once there are
    // FLUSH_BITS bits; a shift longer than FAST_SHIFT could then push low
    // (31 bits, up to FLUSH_BITS - 1 more, a carry and the mark) past 64
    // bits, so it goes in parts. The models' decisions never do (MODEL_SHIFT).
    static constexpr int FLUSH_BITS = 16;
    static constexpr int FAST_SHIFT = 16;
    static_assert(32 + (FLUSH_BITS - 1) + FAST_SHIFT <= 63, "low and its mark fit in 64 bits");

    // What every decision changes. Small enough to go to the slow paths and
    // back in registers.
    struct State {
        // Bits 0..30: the window, the interval's low end. Bits 31 .. 30 +
        // above: bits of the low end not written yet. Bit 31 + above, when
        // set, is a carry still to be added to the written bytes, and bit 32
        // + above is always set: a mark that every shift moves along, so that
        // the number of unwritten bits needs no counter of its own. (The
        // interval's high end stays below the mark: the carry is at most one.)
        std::uint64_t low = MARK;
        std::uint32_t range = coder_limits::FULL_RANGE;  // high - low + 1
    };
    static constexpr std::uint64_t MARK = std::uint64_t(1) << 32;  // with no bit unwritten
    // The unwritten bits above the window.
    static int above(const State& s) { return 31 - leading_zeros(s.low); }
    // Whether there are FLUSH_BITS of them.
    static bool flush_due(const State& s) { return (s.low >> (32 + FLUSH_BITS)) != 0; }

    // Codes [low_count, high_count) out of total.
    // REQUIRES: total >= 2.
    void code_interval(std::uint32_t total, std::uint32_t low_count, std::uint32_t high_count);
    State shift_far(State s, int shift);
    // What LocalEncoder::encode_symbol leaves: larger alphabets, escapes.
    void encode_symbol_rare(SymbolModel& m, int s);
    void encode_symbol_general(SymbolModel& m, int s);
    void encode_small_orders(SymbolModel& m, int s);
    // Writes the whole bytes above the window, first adding the carry to
    // the bytes already written. flush_due() calls take write_bytes, which
    // does all but growing the buffer inline.
    State flush(State s);
    TESSARY_INLINE_BODY State write_bytes(State s);
    TESSARY_INLINE_BODY State store_bytes(State s, int above);
    TESSARY_INLINE_BODY void add_carry();

    State state_;
    std::vector<std::uint8_t> buffer_;  // written bytes: the first size_
    std::size_t size_ = 0;
    std::size_t room_ = 0;     // store_bytes may write while size_ < room_
    Writer* out_ = nullptr;
    bool finished_ = false;
};

class ArithmeticDecoder {
public:
    explicit ArithmeticDecoder(Reader& in);  // reads the first 31 bits
    // Decodes `size` bytes at `data` (not copied; they must outlive the decoder).
    ArithmeticDecoder(const std::uint8_t* data, std::size_t size);
    ArithmeticDecoder(const ArithmeticDecoder&) = delete;
    ArithmeticDecoder& operator=(const ArithmeticDecoder&) = delete;

    // REQUIRES: 1 <= total <= 2^29; otherwise the decoder turns corrupt and
    // the count is 0. A count at or above total (corrupt data) is returned
    // as it is and marks the decoder corrupt.
    std::uint32_t decode_count(std::uint32_t total);
    // REQUIRES: follows the decode_count call for the same total.
    void decode_range(const SymbolRange& r);

    // Always returns a symbol the model can code; on corrupt data it returns
    // some valid symbol and marks the decoder corrupt.
    int decode_symbol(SymbolModel& m);
    int decode_bit(BinaryModel& m);

    // True once the data was found corrupt: a decoded count outside the
    // coded total, nothing left to decode at order -1, or an input that ends
    // before the code does. The last is known from what the encoder's
    // termination writes: a 1 bit at or after every bit settled so far, and
    // at most MAX_IMPLIED_ZEROS deferred zeros left out after it; so a
    // stream from the encoder holds every settled bit and one more, and the
    // decoder never needs more than MAX_BITS_PAST_END bits past its end.
    // Callers stop decoding when it turns true.
    bool corrupt() const { return corrupt_ || (past_end_ && ends_too_early(false)); }
    void mark_corrupt() { corrupt_ = true; }
    // Called after the last decoded decision: the input must also hold the
    // bits the encoder's termination writes for the interval the code ends
    // in (0 1 when its low end lies in the lowest quarter below the
    // midpoint, else the 1 of the midpoint), padded with zeros to a whole
    // byte; bytes after that are ignored. Marks the decoder corrupt if not.
    // @return !corrupt().
    bool finish();

private:
    friend class LocalDecoder;

    // Input read ahead from a Reader; the decoder reads straight from a span.
    static constexpr std::size_t BLOCK = 4096;

    // What decoding a decision reads or changes: three words, which the
    // coding loops keep in registers.
    struct State {
        std::uint64_t low = 0;  // the interval's low end; exact in its lowest 64 bits
        std::uint32_t range = coder_limits::FULL_RANGE;
        // Bits 63 .. 33: the offset of the code from the low end, below range
        // unless the data is corrupt. Below them the input bits read ahead,
        // the next highest, then a 1 that marks where they end, then zeros:
        // renormalisation shifts the offset and takes the next bits in one
        // shift, and the mark counts them.
        std::uint64_t window = std::uint64_t(1) << 32;
    };
    static constexpr int OFFSET_SHIFT = 33;
    static std::uint32_t offset_of(const State& s) {
        return static_cast<std::uint32_t>(s.window >> OFFSET_SHIFT);
    }
    static std::uint64_t window_part(std::uint32_t offset) { return std::uint64_t(offset) << OFFSET_SHIFT; }
    // The input bits read ahead (0 .. 32).
    static int ahead(const State& s) { return 32 - trailing_zeros(s.window); }
    // A shift takes at most SHIFT_STEP bits; more are read once fewer than
    // that are ahead, which the low bits of the window tell: the mark lies
    // above them.
    static constexpr int SHIFT_STEP = 16;
    static constexpr std::uint64_t AHEAD_LOW = (std::uint64_t(1) << (33 - SHIFT_STEP)) - 1;
    static bool refill_due(const State& s) { return (s.window & AHEAD_LOW) == 0; }

    void start();
    // decode_count for the models, without its second division: sets step_
    // and returns the offset of the code from the low end, whose quotient by
    // step_ is the count. An offset at or above step_ * total (corrupt data)
    // marks the decoder corrupt and becomes one in the last count.
    // REQUIRES: 1 <= total <= 2^29.
    std::uint32_t start_interval(std::uint32_t total);
    void narrow(std::uint32_t step, std::uint32_t low_count, std::uint32_t high_count);
    void refill_slow();
    // What LocalDecoder::decode_symbol leaves: larger alphabets, escapes.
    int decode_symbol_rare(SymbolModel& m);
    int decode_symbol_general(SymbolModel& m);
    int decode_small_orders(SymbolModel& m);
    // Whether the input cannot be what the encoder wrote: shorter than
    // every settled bit and the closing 1, or, with `final`, other than the
    // termination of the current interval.
    bool ends_too_early(bool final) const;

    // Bytes put into the window, zeros past the end included: loaded_before_
    // and those from start_ up to next_.
    std::uint64_t loaded() const { return loaded_before_ + static_cast<std::uint64_t>(next_ - start_); }

    // The input and the corrupt flag are kept apart from the state: reading
    // happens once in several decisions, and the flag is set on paths no
    // stream from the encoder takes.
    State state_;
    bool corrupt_ = false;
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    const std::uint8_t* start_ = nullptr;
    std::uint64_t loaded_before_ = 0;
    std::uint32_t step_ = 1;
    std::uint64_t input_size_ = 0;  // bytes of input, final once at_end_
    bool at_end_ = false;           // the input has no more bytes
    bool past_end_ = false;         // zeros past the end went into the window
    Reader* in_ = nullptr;
    std::vector<std::uint8_t> block_;
};

// ---- hot paths, inline -----------------------------------------------------
//
// The coding loops work on a copy of the coder's state, an object of their
// own that the compiler keeps in registers: the coder's members would be
// reloaded after every store to a model's byte counts, which may alias them.
// Nothing else may use the coder while a copy is live, until save().

// f(), with the state of `local` (a LocalEncoder or LocalDecoder) saved to
// its coder before and taken back after: for the rare paths that make calls,
// since live across a call the state would take registers from the loop that
// makes it.
template <class Local, class F>
TESSARY_INLINE_BODY decltype(auto) with_state_in_memory(Local& local, F&& f) {
    local.save();
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        local.reload();
    } else {
        decltype(auto) result = f();
        local.reload();
        return result;
    }
}

class LocalEncoder {
public:
    explicit LocalEncoder(ArithmeticEncoder& coder) : coder_(coder), state_(coder.state_) {}
    LocalEncoder(const LocalEncoder&) = delete;
    LocalEncoder& operator=(const LocalEncoder&) = delete;
    TESSARY_INLINE_BODY void save() const { coder_.state_ = state_; }
    TESSARY_INLINE_BODY void reload() { state_ = coder_.state_; }

    // REQUIRES: total >= 2; below MODEL_TOTALS when FromModel.
    template <bool FromModel = false>
    TESSARY_INLINE_BODY void code_interval(std::uint32_t total, std::uint32_t low_count,
                                           std::uint32_t high_count) {
        const std::uint32_t step = FromModel ? coder_detail::divide_by_small(state_.range, total)
                                             : coder_detail::divide_range(state_.range, total);
        narrow<FromModel>(step, low_count, high_count);
    }
    // Narrows the interval to [low + step * low_count, low + step * high_count)
    // and renormalises. REQUIRES: step = range / total for the same total.
    template <bool FromModel = false>
    TESSARY_INLINE_BODY void narrow(std::uint32_t step, std::uint32_t low_count, std::uint32_t high_count) {
        state_.low += static_cast<std::uint64_t>(step) * low_count;
        state_.range = step * (high_count - low_count);
        renormalise<FromModel>();
    }
    // Defined with the models (coder/model_coding.h).
    // REQUIRES: 0 <= s < symbol count, s not excluded.
    TESSARY_INLINE_BODY void encode_bit(BinaryModel& m, int bit);
    // A node's bit. REQUIRES: bit is 0 or 1.
    TESSARY_INLINE_BODY void encode_bit(BinaryModel::Counts& n, int bit);
    // KnownSmall: the model is one of a small alphabet (SymbolModel::small)
    // with no exclusion pending (exclude_above).
    template <bool KnownSmall = false>
    TESSARY_INLINE_BODY void encode_symbol(SymbolModel& m, int s);

private:
    // FromModel: the range is one the models leave (see MODEL_TOTALS).
    template <bool FromModel = false>
    TESSARY_INLINE_BODY void renormalise() {
        static_assert(coder_detail::MODEL_SHIFT <= ArithmeticEncoder::FAST_SHIFT,
                      "the models' shifts are fast");
        const std::uint64_t high = state_.low + state_.range - 1;
        const int s = coder_detail::shift_after<FromModel>(state_.low, high);
        if (!FromModel && s > ArithmeticEncoder::FAST_SHIFT) {
            state_ = coder_.shift_far(state_, s);
            return;
        }
        state_.low <<= s;
        state_.range <<= s;
        if (ArithmeticEncoder::flush_due(state_)) state_ = coder_.write_bytes(state_);
    }

    ArithmeticEncoder& coder_;
    ArithmeticEncoder::State state_;
};

TESSARY_INLINE_BODY ArithmeticEncoder::State ArithmeticEncoder::store_bytes(State s, int above) {
    // The unwritten bits, oldest first, as one big-endian word; only its
    // whole bytes count.
    const std::uint64_t word = byte_swap(s.low << (64 - (31 + above)));
    std::memcpy(buffer_.data() + size_, &word, sizeof word);
    size_ += static_cast<std::size_t>(above >> 3);  // at most 3 of the 8 stored
    above &= 7;
    s.low = (s.low & ((std::uint64_t(1) << (31 + above)) - 1)) | MARK << above;
    return s;
}

TESSARY_INLINE_BODY ArithmeticEncoder::State ArithmeticEncoder::write_bytes(State s) {
    if (size_ >= room_) return flush(s);
    const int bits = above(s);
    // The carry bit, set once in about ten bytes of dense data: inline, as
    // a call would keep the coding loops' state out of registers.
    if (((s.low >> (31 + bits)) & 1) != 0) add_carry();
    return store_bytes(s, bits);
}

TESSARY_INLINE_BODY void ArithmeticEncoder::add_carry() {
    // The code never leaves its starting interval, so the carry stops at a
    // byte below 0xFF before it would run off the front.
    std::uint8_t* const bytes = buffer_.data();
    std::size_t i = size_;
    while (i > 0 && bytes[i - 1] == 0xFF) bytes[--i] = 0;
    if (i > 0) ++bytes[i - 1];
}

inline void ArithmeticEncoder::code_interval(std::uint32_t total, std::uint32_t low_count,
                                             std::uint32_t high_count) {
    LocalEncoder local(*this);
    local.code_interval(total, low_count, high_count);
    local.save();
}

class LocalDecoder {
public:
    explicit LocalDecoder(ArithmeticDecoder& coder) : coder_(coder), state_(coder.state_) {}
    LocalDecoder(const LocalDecoder&) = delete;
    LocalDecoder& operator=(const LocalDecoder&) = delete;
    TESSARY_INLINE_BODY void save() const { coder_.state_ = state_; }
    TESSARY_INLINE_BODY void reload() { state_ = coder_.state_; }
    // ArithmeticDecoder::corrupt() of the current state. Only the check of
    // the input's end reads the state: it alone takes it through memory,
    // since live across the call the state would take registers from the
    // coding loops.
    TESSARY_INLINE_BODY bool corrupt() {
        if (coder_.corrupt_) return true;
        if (!coder_.past_end_) return false;
        return with_state_in_memory(*this, [this] { return coder_.ends_too_early(false); });
    }

    // decode_count without its division: the offset of the code from the
    // low end, whose quotient by `step` is the count (see start_interval).
    TESSARY_INLINE_BODY std::uint32_t start_interval(std::uint32_t total, std::uint32_t& step) {
        step = coder_detail::divide_range(state_.range, total);
        const std::uint32_t offset = this->offset();
        if (offset < step * total) return offset;
        coder_.corrupt_ = true;  // no stream from the encoder leads here
        set_offset(step * (total - 1));
        return step * (total - 1);
    }
    template <bool FromModel = false>
    TESSARY_INLINE_BODY void narrow(std::uint32_t step, std::uint32_t low_count, std::uint32_t high_count) {
        const std::uint32_t below = step * low_count;
        state_.window -= ArithmeticDecoder::window_part(below);
        state_.low += below;
        state_.range = step * (high_count - low_count);
        renormalise<FromModel>();
    }
    std::uint32_t offset() const { return ArithmeticDecoder::offset_of(state_); }
    void set_offset(std::uint32_t offset) {
        state_.window = ArithmeticDecoder::window_part(offset) |
                        (state_.window & ((std::uint64_t(1) << ArithmeticDecoder::OFFSET_SHIFT) - 1));
    }
    // Shifts the next `count` bits of the input into the offset (count <=
    // SHIFT_STEP); zeros past its end.
    TESSARY_INLINE_BODY void take_bits(int count) {
        state_.window <<= count;
        if (ArithmeticDecoder::refill_due(state_)) refill();
    }
    // The same for any count up to 31.
    void take_bits_far(int count) {
        for (; count > ArithmeticDecoder::SHIFT_STEP; count -= ArithmeticDecoder::SHIFT_STEP)
            take_bits(ArithmeticDecoder::SHIFT_STEP);
        take_bits(count);
    }
    TESSARY_INLINE_BODY void refill() {
        const std::uint8_t* const next = coder_.next_;
        if (coder_.end_ - next < 8) {
            with_state_in_memory(*this, [this] { coder_.refill_slow(); });
            return;
        }
        // Eight bytes at once, big-endian; only the whole bytes that fit
        // above the mark's lowest place are taken, the rest come again with
        // the next load.
        std::uint64_t word;
        std::memcpy(&word, next, 8);
        const int mark = trailing_zeros(state_.window);  // SHIFT_STEP + 1 .. 32
        const int bytes = mark >> 3;
        const std::uint64_t taken = (byte_swap(word) >> (64 - 8 * bytes)) << 1 | 1;  // with the new mark
        state_.window = (state_.window & (state_.window - 1)) | taken << (mark & 7);
        coder_.next_ = next + bytes;
    }
    // Defined with the models (coder/model_coding.h).
    TESSARY_INLINE_BODY int decode_bit(BinaryModel& m);
    TESSARY_INLINE_BODY int decode_bit(BinaryModel::Counts& n);
    template <bool KnownSmall = false>  // as LocalEncoder::encode_symbol
    TESSARY_INLINE_BODY int decode_symbol(SymbolModel& m);

private:
    // FromModel: the range is one the models leave (see MODEL_TOTALS).
    template <bool FromModel = false>
    TESSARY_INLINE_BODY void renormalise() {
        static_assert(coder_detail::MODEL_SHIFT <= ArithmeticDecoder::SHIFT_STEP,
                      "the models' shifts take one step");
        const std::uint32_t low = static_cast<std::uint32_t>(state_.low);
        const int s = coder_detail::shift_after<FromModel>(low, std::uint64_t(low) + state_.range - 1);
        state_.low <<= s;
        state_.range <<= s;
        if (FromModel) {
            take_bits(s);
        } else {
            take_bits_far(s);
        }
    }

    ArithmeticDecoder& coder_;
    ArithmeticDecoder::State state_;
};

inline void ArithmeticDecoder::narrow(std::uint32_t step, std::uint32_t low_count, std::uint32_t high_count) {
    LocalDecoder local(*this);
    local.narrow(step, low_count, high_count);
    local.save();
}

inline std::uint32_t ArithmeticDecoder::start_interval(std::uint32_t total) {
    LocalDecoder local(*this);
    const std::uint32_t offset = local.start_interval(total, step_);
    local.save();
    return offset;
}

inline std::uint32_t ArithmeticDecoder::decode_count(std::uint32_t total) {
    if (total - 1 >= state_.range) {  // total 0, or too large for a step of 1
        corrupt_ = true;
        step_ = 1;
        return 0;
    }
    step_ = state_.range / total;
    const std::uint32_t count = offset_of(state_) / step_;
    if (count >= total) corrupt_ = true;  // no stream from the encoder leads here
    return count;
}

inline void ArithmeticDecoder::decode_range(const SymbolRange& r) {
    narrow(step_, r.low_count, r.high_count);
}

}  // namespace tessary
