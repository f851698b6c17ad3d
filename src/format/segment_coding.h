// One body for both directions of a segment: the segment is written once as
// a template over Direction, and every coding call goes through a
// SegmentCoder, which encodes the value it is given or decodes one and
// returns what was coded. Encoder and decoder thus make the same model calls
// in the same order by construction.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "coder/model_coding.h"
#include "common/bit_length.h"
#include "jpeg/image_state.h"

namespace tessary {

enum class Direction { encode, decode };
constexpr bool encodes(Direction d) { return d == Direction::encode; }

template <Direction D>
using CoderOf = std::conditional_t<encodes(D), ArithmeticEncoder, ArithmeticDecoder>;

// Holds the coder's state for the segment's loops (LocalEncoder, LocalDecoder)
// and hands it back when the segment ends: a segment makes one, on its own
// stack, and codes only through it.
template <Direction D>
class SegmentCoder {  // encoding
public:
    TESSARY_INLINE_BODY explicit SegmentCoder(ArithmeticEncoder& coder) : local_(coder) {}
    // Inline, also on the paths of exceptions: a call would take the
    // coder's address and keep its state out of registers.
    TESSARY_INLINE_BODY ~SegmentCoder() { local_.save(); }
    SegmentCoder(const SegmentCoder&) = delete;
    SegmentCoder& operator=(const SegmentCoder&) = delete;
    // KnownSmall: model.small() holds, and no exclusion is pending.
    template <bool KnownSmall = false>
    TESSARY_INLINE_BODY int symbol(SymbolModel& model, int s) {
        local_.template encode_symbol<KnownSmall>(model, s);
        return s;
    }
    TESSARY_INLINE_BODY int bit(BinaryModel& model, int b) {
        local_.encode_bit(model, b);
        return b;
    }
    TESSARY_INLINE_BODY int bit(BinaryModel::Counts& node, int b) {
        local_.encode_bit(node, b != 0);  // free where b is known to be 0 or 1
        return b;
    }
    static constexpr bool corrupt() { return false; }
    // Calls f (a rare path that makes calls) with the coder's state in
    // memory: live across a call, the state would take registers from the
    // loop that makes it.
    template <class F>
    TESSARY_INLINE_BODY decltype(auto) call_out(F&& f) {
        return with_state_in_memory(local_, std::forward<F>(f));
    }

private:
    LocalEncoder local_;
};

template <>
class SegmentCoder<Direction::decode> {
public:
    TESSARY_INLINE_BODY explicit SegmentCoder(ArithmeticDecoder& coder) : local_(coder) {}
    TESSARY_INLINE_BODY ~SegmentCoder() { local_.save(); }
    SegmentCoder(const SegmentCoder&) = delete;
    SegmentCoder& operator=(const SegmentCoder&) = delete;
    template <bool KnownSmall = false>
    TESSARY_INLINE_BODY int symbol(SymbolModel& model, int) {
        return local_.decode_symbol<KnownSmall>(model);
    }
    TESSARY_INLINE_BODY int bit(BinaryModel& model, int) { return local_.decode_bit(model); }
    TESSARY_INLINE_BODY int bit(BinaryModel::Counts& node, int) { return local_.decode_bit(node); }
    bool corrupt() { return local_.corrupt(); }
    template <class F>
    TESSARY_INLINE_BODY decltype(auto) call_out(F&& f) {
        return with_state_in_memory(local_, std::forward<F>(f));
    }

private:
    LocalDecoder local_;
};

SegmentCoder(ArithmeticEncoder&)->SegmentCoder<Direction::encode>;
SegmentCoder(ArithmeticDecoder&)->SegmentCoder<Direction::decode>;

// The nodes of a model the segments find by index (see pair_table): theirs
// are all small enough to be one table.
inline BinaryModel::Counts* table_of(const BinaryModel& model) {
    BinaryModel::Counts* table = model.pair_table();
    if (table == nullptr) throw std::logic_error("segment model without a table");
    return table;
}

// The segments' length models and the edge counts' model set their two
// contexts by index (SymbolModel::set_pair) and take the small models' nodes
// (SymbolModel::small): their alphabets and contexts are all small enough.
inline void require_pairs(const SymbolModel& model) {
    if (!model.pairs() || !model.small()) throw std::logic_error("segment length model too large");
}
// The same for a length model that may be larger (the DC lengths of a JPEG
// with wide_dc), coded with code_value<false>.
inline void require_pair_index(const SymbolModel& model) {
    if (!model.pairs()) throw std::logic_error("segment length model too large");
}

// Work done ahead for every block of a position (rather than for the
// blocks visited) pays once this share of them, a quarter, is visited.
constexpr std::size_t AHEAD_SHARE = 4;
inline bool worth_ahead(std::size_t visited, int blocks) {
    return visited * AHEAD_SHARE >= static_cast<std::size_t>(blocks);
}

// What a direction may change: the encoder only reads the image, the decoder
// fills it.
template <Direction D>
using ImageOf = std::conditional_t<encodes(D), const ImageState, ImageState>;
template <Direction D, class T>
using ArrayOf = std::conditional_t<encodes(D), const T*, T*>;
template <Direction D>
using PlaneOf = ArrayOf<D, std::int16_t>;

// Codes value `v` (given when encoding; set when decoding, which ignores what
// it held) as the bit length n of |v| in `length`, whose contexts the caller
// has pushed; then the n - 1 bits below the leading one, highest first, each
// in the model (or node) that `bit_model(n, p, prefix)` returns after
// pushing its contexts (prefix: the bits above position p, leading one
// included); then, for n > 0, the sign in the model (or node) `sign_model()`
// returns.
// `length` is a segment's length model (require_pairs; require_pair_index
// when KnownSmall is false), with no exclusion pending.
// @return false when a decoded length exceeds max_length (never when encoding).
template <bool KnownSmall = true, Direction D, class BitModel, class SignModel>
TESSARY_INLINE_BODY bool code_value(SegmentCoder<D>& io, SymbolModel& length, int max_length, int& v,
                                    BitModel&& bit_model, SignModel&& sign_model) {
    const bool encoding = encodes(D);
    const int given = encoding ? v : 0;
    const int m = given < 0 ? -given : given;
    const int n = io.template symbol<KnownSmall>(length, bit_length(static_cast<std::uint32_t>(m)));
    if (encoding) {
        assert(n <= max_length);
    } else if (n < 0 || n > max_length) {
        return false;
    }
    if (n == 0) {
        v = 0;
        return true;
    }
    if constexpr (encodes(D)) {
        // The bits above each position are those of the magnitude, and v
        // stays as it is: nothing to gather.
        for (int p = n - 2; p >= 0; --p) io.bit(bit_model(n, p, m >> (p + 1)), (m >> p) & 1);
        io.bit(sign_model(), given < 0);
        return true;
    }
    int magnitude = 1;  // the leading one and the bits coded so far
    for (int p = n - 2; p >= 0; --p) {
        auto& model = bit_model(n, p, magnitude);
        magnitude = 2 * magnitude + io.bit(model, (m >> p) & 1);
    }
    // The sign without a branch: it is as unpredictable as the data.
    const int negative = -(io.bit(sign_model(), given < 0) != 0);
    v = (magnitude ^ negative) - negative;
    return true;
}

}  // namespace tessary
