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
    void put_bit(int bit);
    void put_bits(int bit, std::uint32_t count);

    std::uint32_t low_ = 0;
    std::uint32_t high_ = 0x7FFFFFFF;
    std::uint32_t step_ = 0;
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

    std::uint32_t decode_count(std::uint32_t total);
    // REQUIRES: follows the decode_count call for the same total.
    void decode_range(const SymbolRange& r);

    // Always returns a symbol the model can code; on corrupt data it returns
    // some valid symbol and marks the decoder corrupt.
    int decode_symbol(SymbolModel& m);
    int decode_bit(BinaryModel& m);

    // True once the data was found corrupt (an escape below order -1) or the
    // decoder had to read far beyond the end of its input, which no stream
    // written by the encoder needs. Callers stop decoding when it turns true.
    bool corrupt() const { return corrupt_ || bytes_past_end_ > MAX_BYTES_PAST_END; }
    void mark_corrupt() { corrupt_ = true; }

private:
    static constexpr std::uint32_t MAX_BYTES_PAST_END = 16;
    int next_bit();

    std::uint32_t code_ = 0;
    std::uint32_t low_ = 0;
    std::uint32_t high_ = 0x7FFFFFFF;
    std::uint32_t step_ = 0;
    std::uint32_t current_byte_ = 0;
    int bits_left_ = 0;
    std::uint32_t bytes_past_end_ = 0;
    bool corrupt_ = false;
    Reader& in_;
};

}  // namespace tessary
