// One body for both directions of a segment: the segment is written once as
// a template over Direction, and every coding call goes through a
// SegmentCoder, which encodes the value it is given or decodes one and
// returns what was coded. Encoder and decoder thus make the same model calls
// in the same order by construction.
#pragma once
#include <cassert>
#include <cstdint>
#include <type_traits>

#include "coder/arithmetic_coder.h"
#include "coder/binary_model.h"
#include "coder/symbol_model.h"
#include "core/bit_length.h"
#include "jpeg/image_state.h"

namespace tessary {

enum class Direction { encode, decode };

template <Direction D>
class SegmentCoder;

template <>
class SegmentCoder<Direction::encode> {
public:
    explicit SegmentCoder(ArithmeticEncoder& coder) : coder_(coder) {}
    int symbol(SymbolModel& model, int s) {
        coder_.encode_symbol(model, s);
        return s;
    }
    int bit(BinaryModel& model, int b) {
        coder_.encode_bit(model, b);
        return b;
    }
    static constexpr bool corrupt() { return false; }

private:
    ArithmeticEncoder& coder_;
};

template <>
class SegmentCoder<Direction::decode> {
public:
    explicit SegmentCoder(ArithmeticDecoder& coder) : coder_(coder) {}
    int symbol(SymbolModel& model, int) { return coder_.decode_symbol(model); }
    int bit(BinaryModel& model, int) { return coder_.decode_bit(model); }
    bool corrupt() const { return coder_.corrupt(); }

private:
    ArithmeticDecoder& coder_;
};

SegmentCoder(ArithmeticEncoder&) -> SegmentCoder<Direction::encode>;
SegmentCoder(ArithmeticDecoder&) -> SegmentCoder<Direction::decode>;

// What a direction may change: the encoder only reads the image, the decoder
// fills it.
template <Direction D>
using ImageOf = std::conditional_t<D == Direction::encode, const ImageState, ImageState>;
template <Direction D, class T>
using ArrayOf = std::conditional_t<D == Direction::encode, const T*, T*>;
template <Direction D>
using PlaneOf = ArrayOf<D, std::int16_t>;

// Codes value `v` (given when encoding; set when decoding, which ignores what
// it held) as the bit length n of |v| in `length`, whose contexts the caller
// has pushed; then the n - 1 bits below the leading one, highest first, each
// in the model that `bit_model(n, p, prefix)` returns after pushing its
// contexts (prefix: the bits above position p, leading one included); then,
// for n > 0, the sign in the model `sign_model()` returns.
// @return false when a decoded length exceeds max_length (never when encoding).
template <Direction D, class BitModel, class SignModel>
bool code_value(SegmentCoder<D>& io, SymbolModel& length, int max_length, int& v, BitModel&& bit_model,
                SignModel&& sign_model) {
    const bool encoding = D == Direction::encode;
    const int given = encoding ? v : 0;
    const int m = given < 0 ? -given : given;
    const int n = io.symbol(length, bit_length(static_cast<std::uint32_t>(m)));
    if (encoding) {
        assert(n <= max_length);
    } else if (n < 0 || n > max_length) {
        return false;
    }
    if (n == 0) {
        v = 0;
        return true;
    }
    int magnitude = 1;  // the leading one and the bits coded so far
    for (int p = n - 2; p >= 0; --p) {
        BinaryModel& model = bit_model(n, p, magnitude);
        magnitude = 2 * magnitude + io.bit(model, (m >> p) & 1);
    }
    const bool negative = io.bit(sign_model(), given < 0) != 0;
    v = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace tessary
