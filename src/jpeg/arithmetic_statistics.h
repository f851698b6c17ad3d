// The statistics of arithmetic-coded scans (ITU-T T.81 F.1.4, F.2.4, G.1.3,
// G.2) and the decisions of each kind of block, written once for both
// directions: the coder's bit() decodes a decision, or encodes the one it is
// given, and returns it, so encoder and decoder walk the same bins in the
// same order.
#pragma once
#include <cstdint>
#include <cstring>

#include "common/bit_length.h"
#include "jpeg/image_state.h"

namespace tessary {

// DC bins of one table (T.81 Table F.4): five groups of four (zero, sign,
// first magnitude decision of a positive and of a negative difference) for
// the conditioning of the previous difference, then X1..X15 and M2..M15.
constexpr int DC_CONTEXT_SMALL = 4;  // + 4 when negative
constexpr int DC_CONTEXT_LARGE = 12;
constexpr int DC_X1 = 20;
constexpr int DC_BINS = 49;
// AC bins of one table (T.81 Table F.5): three per position 1..63 (end of
// block, zero, first magnitudes), then X2..X15 and M2..M15 for the positions
// up to Kx and again for those after it.
constexpr int AC_X2_LOW = 189;
constexpr int AC_X2_HIGH = 217;
constexpr int AC_BINS = 245;
constexpr int M_FROM_X = 14;  // a magnitude category's bit bin lies this far after its X bin
constexpr int MAX_MAGNITUDE_BITS = 15;

// All bins of every table start at state 0 with MPS 0, at every scan and
// restart interval.
struct ArithmeticBins {
    std::uint8_t dc[4][DC_BINS];
    std::uint8_t ac[4][AC_BINS];
    void reset() { std::memset(this, 0, sizeof *this); }
};

// The difference category that conditions the next DC difference of a
// component (T.81 F.1.4.4.1.2), as the offset of its group of four bins.
inline int dc_context_of(int difference, const ArithmeticConditioning& conditioning, int table) {
    if (difference == 0) return 0;
    const int magnitude = difference < 0 ? -difference : difference;
    const int sign_offset = difference < 0 ? 4 : 0;
    if (magnitude <= (1 << conditioning.dc_lower[table]) >> 1) return 0;
    if (magnitude > 1 << conditioning.dc_upper[table]) return DC_CONTEXT_LARGE + sign_offset;
    return DC_CONTEXT_SMALL + sign_offset;
}

// The magnitude u = |v| - 1 of a non-zero value (T.81 F.1.4.1.2, F.1.4.3):
// a decision in `first` whether u is 0, then one per category in x(1), x(2),
// ... whether u has more bits, then its bits below the top in the bin
// M_FROM_X after the last category's. @return u, or -1 when the decoded
// category passes 15 bits.
template <class Coder, class XBin>
inline int code_magnitude(Coder& coder, std::uint8_t& first, XBin x, int u) {
    if (!coder.bit(first, u != 0)) return 0;
    int n = 1;  // bits of u
    std::uint8_t* bin = x(1);
    while (coder.bit(*bin, (u >> n) != 0)) {
        if (++n > MAX_MAGNITUDE_BITS) return -1;
        bin = x(n);
    }
    if (!Coder::encoding) u = 1 << (n - 1);
    std::uint8_t* bits = bin + M_FROM_X;
    for (int i = n - 2; i >= 0; --i)
        if (coder.bit(*bits, (u >> i) & 1)) u |= 1 << i;
    return u;
}

// A DC difference (T.81 F.1.4.1) coded with table `t`'s bins in the group
// `context`, which then becomes the difference's own. @return false when a
// decoded magnitude is too large.
template <class Coder>
inline bool code_dc_difference(Coder& coder, std::uint8_t* bins, int& context,
                               const ArithmeticConditioning& conditioning, int t, int& difference) {
    std::uint8_t* s0 = bins + context;
    if (!coder.bit(s0[0], difference != 0)) {
        difference = 0;
        context = 0;
        return true;
    }
    const int sign = coder.bit(s0[1], difference < 0);
    const int magnitude = difference < 0 ? -difference : difference;
    const int u = code_magnitude(
        coder, s0[2 + sign], [bins](int n) { return bins + DC_X1 + n - 1; }, magnitude - 1);
    if (u < 0) return false;
    difference = sign ? -(u + 1) : u + 1;
    context = dc_context_of(difference, conditioning, t);
    return true;
}

// The values of positions k..last of a block (1 <= k <= last <= 63) after
// the point transform (T.81 F.1.4.2, G.1.3.2): `value(k)` reads one when
// encoding, `store(k, v)` keeps one decoded, and `end` (encoding only) is
// the position after the last non-zero one. @return false on a decoded
// value outside the block or too large.
template <class Coder, class Value, class Store>
inline bool code_ac_values(Coder& coder, std::uint8_t* bins, int kx, int k, int last, int end, Value value,
                           Store store) {
    while (k <= last) {
        std::uint8_t* se = bins + 3 * (k - 1);
        if (coder.bit(se[0], k >= end)) return true;  // end of block
        int v = Coder::encoding ? value(k) : 0;
        while (!coder.bit(se[1], v != 0)) {
            if (++k > last) return false;
            se += 3;
            if (Coder::encoding) v = value(k);
        }
        const int sign = coder.fixed_bit(v < 0);
        std::uint8_t* x2 = bins + (k <= kx ? AC_X2_LOW : AC_X2_HIGH);
        std::uint8_t* x1 = se + 2;
        const int u = code_magnitude(
            coder, se[2], [x1, x2](int n) { return n == 1 ? x1 : x2 + n - 2; }, (v < 0 ? -v : v) - 1);
        if (u < 0 || u >= INT16_MAX) return false;
        if (!Coder::encoding) store(k, sign ? -(u + 1) : u + 1);
        ++k;
    }
    return true;
}

}  // namespace tessary
