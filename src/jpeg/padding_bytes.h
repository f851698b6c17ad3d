// Whole bytes of padding. An encoder that pads an interval by filling its
// last byte may do so also when the data already ended on a byte boundary,
// and so write a whole byte of pad bits (0xFF, stuffed as FF 00) before the
// RST or end marker. The re-encoder does the same for a file made that way.
#pragma once
#include <cstdint>

#include "jpeg/bit_reader.h"

namespace tessary {

// Gathers, while the decoder reads the scans, which intervals that ended on
// a byte boundary were followed by a byte of padding.
class PaddingBytes {
public:
    // At the end of an interval, before its pad bits are skipped.
    static bool aligned(const BitReader& reader) { return reader.bits_consumed() % 8 == 0 && !reader.exhausted(); }

    // After the pad bits of an interval that was aligned(): when the file's
    // interval ends (`end`, one past its last byte; 0 when not known) exactly
    // one byte later and that byte is all pad bits, reads it and returns its
    // bit (0 or 1); else returns -1.
    int take(BitReader& reader, std::uint64_t end);

    // Each aligned interval: whether a padding byte followed.
    void note(bool padded) { (padded ? padded_ : unpadded_) += 1; }

    bool any() const { return padded_ > 0; }
    // Whether the encoder wrote them: it writes one after every aligned
    // interval or after none.
    bool fit() const { return padded_ > 0 && unpadded_ == 0; }

private:
    long long padded_ = 0;
    long long unpadded_ = 0;
};

}  // namespace tessary
