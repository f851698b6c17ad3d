// MSB-first bit writer for entropy-coded data, and the list of correction
// bits that AC refinement scans hold back until their symbol is written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/bit_length.h"
#include "common/dispatch.h"

namespace tessary {

// The state of a BitWriter, handed out to code one block in registers. It
// writes without looking for room (the writer hands it out with room for the
// most the block can take, and 8 bytes more) and without branches: every
// write stores 8 bytes and keeps only the complete ones.
class BitSink {
public:
    BitSink(std::uint64_t pending, int count, std::uint8_t* out)
        : acc_(count > 0 ? pending << (64 - count) : 0), bits_(count), out_(out) {}

    // Appends value, below 2^n (n 0..32), in n bits, most significant first:
    // the coders' fields are masked already.
    TESSARY_INLINE_BODY void write_bits(std::uint32_t value, int n) {
        acc_ |= std::uint64_t{value} << 1 << (63 - bits_ - n);  // bits_ + n <= 63
        bits_ += n;
        store_be64(out_, acc_);
        out_ += bits_ >> 3;
        acc_ <<= bits_ & ~7;
        bits_ &= 7;
    }

    // The pending bits right-aligned, their count and the next byte.
    TESSARY_INLINE_BODY std::uint64_t pending() const { return bits_ > 0 ? acc_ >> (64 - bits_) : 0; }
    int count() const { return bits_; }
    std::uint8_t* out() const { return out_; }

private:
    std::uint64_t acc_;  // the pending bits, left-aligned
    int bits_;           // below 8 after every write; below 32 when handed out
    std::uint8_t* out_;
};

class BitWriter {
public:
    // pad_value: the bit that fills the last byte of an interval (0 or 1);
    // padding_byte: an interval that ends on a byte boundary gets a whole
    // byte of it all the same.
    BitWriter(std::uint8_t pad_value, std::size_t expected_size, bool padding_byte = false,
              bool scan_end_pad_differs = false)
        : pad_value_(pad_value ? 1 : 0), padding_byte_(padding_byte), scan_end_pad_differs_(scan_end_pad_differs) {
        buffer_.reserve(expected_size < 64 ? 64 : expected_size);
    }

    // Appends the low n bits (0..32) of value, most significant first.
    void write_bits(std::uint32_t value, int n) {
        acc_ = (acc_ << n) | (value & ((std::uint64_t{1} << n) - 1));
        bits_ += n;
        if (bits_ >= 32) {
            bits_ -= 32;
            put_word(static_cast<std::uint32_t>(acc_ >> bits_));
        }
    }

    // Fills the current byte with the pad value and completes it.
    void pad_to_byte() {
        const int free_bits = (8 - bits_ % 8) % 8;
        write_bits(pad_value_ ? mask(free_bits) : 0, free_bits);
        while (bits_ > 0) {
            bits_ -= 8;
            put_byte(static_cast<std::uint8_t>(acc_ >> bits_));
        }
    }

    // pad_to_byte() at the end of an interval; at the end of a scan with the
    // other pad value when scan_end_pad_differs.
    void end_interval(bool scan_end = false) {
        const std::uint8_t kept = pad_value_;
        if (scan_end && scan_end_pad_differs_) pad_value_ ^= 1;
        if (padding_byte_ && bits_ % 8 == 0) write_bits(pad_value_ ? 0xFFu : 0u, 8);
        pad_to_byte();
        pad_value_ = kept;
    }

    // The state, with room for `room` more bytes and the 8 a sink may store
    // past them; take_back() must follow before the writer is used again.
    TESSARY_INLINE_BODY BitSink sink(std::size_t room) {
        reserve_more(room + 8);
        return BitSink(acc_ & ((std::uint64_t{1} << bits_) - 1), bits_, buffer_.data() + length_);
    }
    TESSARY_INLINE_BODY void take_back(const BitSink& sink) {
        acc_ = sink.pending();
        bits_ = sink.count();
        length_ = static_cast<std::size_t>(sink.out() - buffer_.data());
    }

    // An empty writer that pads and ends intervals as this one does.
    BitWriter settings_only(std::size_t expected_size = 0) const {
        BitWriter empty(pad_value_, expected_size, padding_byte_, scan_end_pad_differs_);
        return empty;
    }

    // Forgets everything written, keeping the buffer: a band's coder runs up
    // to its start to learn the state there, then writes its own bits.
    void clear() {
        length_ = 0;
        acc_ = 0;
        bits_ = 0;
    }

    // Appends every bit `band` holds, its pending ones too: a scan coded in
    // bands joins them in order. Where this writer stands on a byte boundary
    // (restart intervals and scans end on one) the bytes are copied as they are.
    void append(const BitWriter& band) {
        const std::uint8_t* from = band.buffer_.data();
        std::size_t n = band.length_;
        if (bits_ % 8 == 0) {
            while (bits_ > 0) {
                bits_ -= 8;
                put_byte(static_cast<std::uint8_t>(acc_ >> bits_));
            }
            reserve_more(n);
            if (n > 0) std::memcpy(buffer_.data() + length_, from, n);
            length_ += n;
        } else {  // each word shifted by the 1 to 7 bits pending here
            while (bits_ >= 8) {
                bits_ -= 8;
                put_byte(static_cast<std::uint8_t>(acc_ >> bits_));
            }
            reserve_more(n + 8);
            std::uint8_t* to = buffer_.data() + length_;
            std::uint64_t carry = acc_ & mask(bits_);
            for (; n >= 8; n -= 8, from += 8, to += 8) {
                const std::uint64_t word = load_be64(from);
                store_be64(to, carry << (64 - bits_) | word >> bits_);
                carry = word & mask(bits_);
            }
            length_ = static_cast<std::size_t>(to - buffer_.data());
            acc_ = carry;
            for (; n > 0; --n, ++from) write_bits(*from, 8);
        }
        write_bits(static_cast<std::uint32_t>(band.acc_ & ((std::uint64_t{1} << band.bits_) - 1)),
                   band.bits_);
    }

    // Complete bytes written so far (after pad_to_byte: all of them).
    std::size_t size() const { return length_; }

    // Moves the bytes out; call after pad_to_byte.
    std::vector<std::uint8_t> take() {
        buffer_.resize(length_);
        return std::move(buffer_);
    }

private:
    static std::uint32_t mask(int n) { return n >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << n) - 1; }

    // The buffer's capacity is reserved ahead, but only STEP bytes at a time
    // of it are filled ahead of the bytes written, so that memory the data
    // never reaches is not touched.
    static constexpr std::size_t STEP = std::size_t(1) << 16;
    TESSARY_INLINE_BODY void reserve_more(std::size_t n) {
        if (length_ + n > buffer_.size()) grow(n);
    }
    void grow(std::size_t n) {
        // Past the capacity, resize doubles it.
        buffer_.resize(length_ + (n > STEP ? n : STEP));
    }
    void put_word(std::uint32_t word) {
        reserve_more(4);
        store_be32(buffer_.data() + length_, word);  // one store where the byte order allows
        length_ += 4;
    }
    void put_byte(std::uint8_t byte) {
        reserve_more(1);
        buffer_[length_++] = byte;
    }

    std::uint8_t pad_value_;
    bool padding_byte_;
    bool scan_end_pad_differs_;
    std::vector<std::uint8_t> buffer_;  // filled ahead; length_ bytes are valid
    std::size_t length_ = 0;
    std::uint64_t acc_ = 0;  // the low bits_ bits are pending
    int bits_ = 0;
};

// Correction bits of AC refinement, in block order, waiting for the symbol
// (or end-of-band run) that they follow.
class CorrectionBits {
public:
    void append(int bit) { append_bits(static_cast<std::uint64_t>(bit & 1), 1); }

    // Appends the low n bits (0..63) of bits, the others being zero, most significant first.
    TESSARY_INLINE_BODY void append_bits(std::uint64_t bits, int n) {
        const int room = 64 - current_bits_;  // 1..64
        if (n < room) {
            current_ = n == 0 ? current_ : (current_ << n) | bits;
            current_bits_ += n;
            return;
        }
        const int rest = n - room;  // room < 64 here
        words_.push_back(current_ << room | bits >> rest);
        current_ = bits & ((std::uint64_t{1} << rest) - 1);
        current_bits_ = rest;
    }

    std::size_t size() const { return words_.size() * 64 + static_cast<std::size_t>(current_bits_); }

    // Writes every waiting bit in order and empties the list.
    void flush_to(BitWriter& writer) {
        for (const std::uint64_t word : words_) {
            writer.write_bits(static_cast<std::uint32_t>(word >> 32), 32);
            writer.write_bits(static_cast<std::uint32_t>(word), 32);
        }
        words_.clear();
        if (current_bits_ > 32)
            writer.write_bits(static_cast<std::uint32_t>(current_ >> 32), current_bits_ - 32);
        writer.write_bits(static_cast<std::uint32_t>(current_), current_bits_ < 32 ? current_bits_ : 32);
        current_ = 0;
        current_bits_ = 0;
    }

private:
    std::vector<std::uint64_t> words_;  // full words of 64 bits, oldest first
    std::uint64_t current_ = 0;         // the latest current_bits_ bits, right-aligned
    int current_bits_ = 0;
};

}  // namespace tessary
