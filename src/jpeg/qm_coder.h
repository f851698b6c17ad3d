// The binary arithmetic coder of JPEG, the QM coder of ITU-T T.81 Annex D, both directions.
// A decision's statistics bin is one byte: its state in Table D.2 in the low
// seven bits, the sense of its MPS in the top bit. Bytes go in and out
// unstuffed and without markers: the split and the merge handle those.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg/qe_table.h"

namespace tessary {

constexpr std::uint8_t MPS_BIT = 0x80;

// The state after coding `lps` (true: the less probable symbol) in bin `st`.
inline std::uint8_t next_state(std::uint8_t st, bool lps) {
    const QeState& q = QE_TABLE[st & 0x7F];
    const std::uint8_t mps = st & MPS_BIT;
    if (!lps) return static_cast<std::uint8_t>(mps | q.next_mps);
    return static_cast<std::uint8_t>((q.switch_mps ? mps ^ MPS_BIT : mps) | q.next_lps);
}

// Decoding of one restart interval's bytes; past their end it reads zeros, as
// a decoder that met a marker does (T.81 D.2.6).
class QmDecoder {
public:
    static constexpr bool encoding = false;

    // Initdec (T.81 D.2.7): the register takes the first two bytes.
    void start(const std::uint8_t* data, std::size_t size) {
        next_ = data;
        end_ = data + size;
        a_ = 0x10000;
        c_ = 0;
        byte_in();
        c_ <<= 8;
        byte_in();
        c_ <<= 8;
        ct_ = 0;
    }

    // Decode(S) (T.81 D.2.2); `bit` is ignored.
    int bit(std::uint8_t& st, int = 0) {
        const int mps = st >> 7;
        const int lps = decide(QE_TABLE[st & 0x7F].qe);
        if (lps < 0) return mps;
        st = next_state(st, lps != 0);
        return mps ^ lps;
    }

    // A decision of the fixed estimate one half (signs, DC refinement).
    int fixed_bit(int = 0) {
        const int lps = decide(FIXED_QE);
        return lps < 0 ? 0 : lps;
    }

    // Decisions decoded since the decoder was made, over every interval.
    std::uint64_t decisions() const { return decisions_; }

private:
    // One decision of estimate qe, with the conditional exchange. @return 1
    // for an LPS, 0 for an MPS, -1 for an MPS that needed no renormalization
    // (and leaves the state as it is).
    int decide(std::uint32_t qe) {
        ++decisions_;
        a_ -= qe;
        int lps;
        if ((c_ >> 16) < a_) {
            if (a_ >= 0x8000) return -1;
            lps = a_ < qe;  // the exchange gives the LPS the lower part
        } else {
            c_ -= a_ << 16;
            lps = a_ >= qe;
            a_ = qe;
        }
        renormalize();
        return lps;
    }

    void byte_in() {
        const std::uint32_t b = next_ < end_ ? *next_++ : 0;
        c_ += b << 8;
    }
    // Renorm_d: the code register's top half stays below the interval size,
    // whatever the bytes, so no shift loses a bit.
    void renormalize() {
        do {
            if (ct_ == 0) {
                byte_in();
                ct_ = 8;
            }
            a_ <<= 1;
            c_ <<= 1;
            --ct_;
        } while (a_ < 0x8000);
    }

    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint32_t a_ = 0;
    std::uint32_t c_ = 0;
    int ct_ = 0;
    std::uint64_t decisions_ = 0;
};

// Encoding into `out`, one interval from start() to finish(); a byte that a
// carry may still change waits in buffer_, with the 0xFF bytes after it
// counted in stacked_ (T.81 D.1.6).
class QmEncoder {
public:
    static constexpr bool encoding = true;

    explicit QmEncoder(std::vector<std::uint8_t>& out) : out_(out) {}

    // Initenc (T.81 D.1.7).
    void start() {
        a_ = 0x10000;
        c_ = 0;
        ct_ = 11;
        stacked_ = 0;
        buffer_ = -1;
        start_ = out_.size();
    }

    // Code_1 / Code_0 (T.81 D.1.2 - D.1.4); returns `bit`.
    int bit(std::uint8_t& st, int bit) {
        const bool lps = bit != (st >> 7);
        if (code(QE_TABLE[st & 0x7F].qe, lps)) st = next_state(st, lps);
        return bit;
    }

    int fixed_bit(int bit) {
        code(FIXED_QE, bit != 0);  // the fixed estimate's MPS is 0
        return bit;
    }

    // Flush (T.81 D.1.8): the value of the interval with the most trailing
    // zero bits, its last two bytes, and the zero bytes at the end left out,
    // since the decoder reads zeros there.
    void finish() {
        std::uint32_t t = (c_ + a_ - 1) & 0xFFFF0000u;
        if (t < c_) t += 0x8000;
        c_ = t << ct_;
        byte_out();
        c_ <<= 8;
        byte_out();
        if (buffer_ >= 0) out_.push_back(static_cast<std::uint8_t>(buffer_));
        out_.insert(out_.end(), static_cast<std::size_t>(stacked_), 0xFF);
        while (out_.size() > start_ && out_.back() == 0) out_.pop_back();
    }

private:
    // The LPS takes the upper part of the interval, the MPS the lower, unless
    // the MPS part is the smaller: then they swap. @return false for an MPS
    // that needed no renormalization (and leaves the state as it is).
    bool code(std::uint32_t qe, bool lps) {
        a_ -= qe;
        if (!lps && a_ >= 0x8000) return false;
        if ((a_ >= qe) == lps) {
            c_ += a_;
            a_ = qe;
        }
        renormalize();
        return true;
    }

    void renormalize() {
        do {
            a_ <<= 1;
            c_ <<= 1;
            if (--ct_ == 0) {
                byte_out();
                ct_ = 8;
            }
        } while (a_ < 0x8000);
    }

    // Byte_out: a carry adds one to the waiting byte and turns the 0xFF
    // bytes after it into zeros.
    void byte_out() {
        const std::uint32_t t = c_ >> 19;
        if (t > 0xFF) {
            out_.push_back(static_cast<std::uint8_t>(buffer_ + 1));
            out_.insert(out_.end(), static_cast<std::size_t>(stacked_), 0x00);
            stacked_ = 0;
            buffer_ = static_cast<int>(t & 0xFF);
        } else if (t == 0xFF) {
            ++stacked_;
        } else {
            if (buffer_ >= 0) out_.push_back(static_cast<std::uint8_t>(buffer_));
            out_.insert(out_.end(), static_cast<std::size_t>(stacked_), 0xFF);
            stacked_ = 0;
            buffer_ = static_cast<int>(t);
        }
        c_ &= 0x7FFFF;
    }

    std::vector<std::uint8_t>& out_;
    std::uint32_t a_ = 0x10000;
    std::uint32_t c_ = 0;
    int ct_ = 11;
    long stacked_ = 0;
    int buffer_ = -1;
    std::size_t start_ = 0;
};

}  // namespace tessary
