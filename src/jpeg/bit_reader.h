// MSB-first bit reader over the unstuffed entropy-coded data of all scans.
// Bits asked for after the end read as 0 and are counted as overrun; the
// reader is exhausted once every bit of the last byte has been consumed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/bit_length.h"
#include "common/dispatch.h"

namespace tessary {

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size)
        : data_(data), size_(size), fast_limit_(size >= 8 ? size - 7 : 0) {}

    // @return the next n bits (0..32), most significant first.
    TESSARY_INLINE_BODY std::uint32_t read_bits(int n) {
        if (n == 0) return 0;
        if (bits_ < n) refill();
        const auto value = static_cast<std::uint32_t>(acc_ >> (64 - n));
        acc_ <<= n;
        bits_ -= n;
        return value;
    }

    // read_bits() without a branch for n = 0, for fields that are empty as
    // often as not.
    TESSARY_INLINE_BODY std::uint32_t read_field(int n) {
        if (bits_ < n) refill();
        const auto value = static_cast<std::uint32_t>((acc_ >> 1) >> (63 - n));
        acc_ <<= n;
        bits_ -= n;
        return value;
    }

    // @return the next 16 bits without consuming them (zeros past the end).
    TESSARY_INLINE_BODY std::uint32_t peek16() {
        if (bits_ < 16) refill();
        return static_cast<std::uint32_t>(acc_ >> 48);
    }

    // @return the next 32 bits without consuming them (zeros past the end).
    std::uint32_t peek32() {
        if (bits_ < 32) refill();
        return static_cast<std::uint32_t>(acc_ >> 32);
    }

    // Consumes n bits (n <= 32) of the last peek16() or peek32().
    TESSARY_INLINE_BODY void consume(int n) {
        acc_ <<= n;
        bits_ -= n;
    }

    // At a byte boundary, or once exhausted: returns pad_bit unchanged.
    // Otherwise reads one bit, skips the rest of the byte and returns that bit;
    // `uniform` tells whether the skipped bits all equal it.
    std::uint8_t skip_padding(std::uint8_t pad_bit, bool& uniform) {
        uniform = true;
        if (exhausted()) return pad_bit;
        const int partial = static_cast<int>(bits_consumed() % 8);
        if (partial == 0) return pad_bit;
        const auto bit = static_cast<std::uint8_t>(read_bits(1));
        const int rest = 7 - partial;
        uniform = read_bits(rest) == (bit ? (1u << rest) - 1 : 0u);
        return bit;
    }
    std::uint8_t skip_padding(std::uint8_t pad_bit) {
        bool uniform;
        return skip_padding(pad_bit, uniform);
    }

    // At a byte boundary: goes on at byte `at` (at or after the position).
    void skip_to_byte(std::size_t at) {
        loaded_ = at;
        acc_ = 0;
        bits_ = 0;
    }

    std::uint64_t bits_consumed() const { return loaded_ * 8 - static_cast<std::uint64_t>(bits_); }
    bool exhausted() const { return bits_consumed() >= std::uint64_t{size_} * 8; }
    std::uint64_t overrun_bits() const {
        const std::uint64_t end = std::uint64_t{size_} * 8;
        return bits_consumed() > end ? bits_consumed() - end : 0;
    }

private:
    // Tops the buffer up to at least 57 valid bits. Bits below the valid ones
    // are either zero or the correct continuation, so OR-ing data in is safe.
    TESSARY_INLINE_BODY void refill() {
        if (loaded_ < fast_limit_) {
            acc_ |= load_be64(data_ + loaded_) >> bits_;
            loaded_ += static_cast<std::size_t>((63 - bits_) >> 3);
            bits_ |= 56;
            return;
        }
        while (bits_ <= 56) {
            const std::uint64_t byte = loaded_ < size_ ? data_[loaded_] : 0;
            acc_ |= byte << (56 - bits_);
            ++loaded_;
            bits_ += 8;
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t fast_limit_;  // below it, 8 whole bytes can be loaded at once
    std::uint64_t acc_ = 0;     // valid bits left-aligned
    int bits_ = 0;              // valid bits in acc_
    std::uint64_t loaded_ = 0;  // bytes moved into acc_, zero bytes past the end included
};

}  // namespace tessary
