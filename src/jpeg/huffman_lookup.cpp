/*
 * Tabulates, for every pattern of FAST_BITS bits, where a walk down a Huffman decode tree ends.
 * build() stores a leaf's symbol and code length, the node reached when the bits run out, or 0 for
 * an invalid code. From each such entry it also derives the finished coefficient, when code and
 * value bits both fit in the pattern.
 */
#include "jpeg/huffman_lookup.h"

namespace tessary {

namespace {

// Tree entry meaning: 0 no code, 1..255 internal node, 256..511 leaf.
constexpr std::uint16_t FIRST_LEAF = 256;
constexpr std::uint16_t END_OF_LEAVES = 512;

// s value bits v: v when the top bit is set, else v - 2^s + 1.
int extend(std::uint32_t v, int s) {
    // For s = 3, 101 gives 5 and 010 gives 2 - 8 + 1 = -5.
    return v >> (s - 1) ? static_cast<int>(v) : static_cast<int>(v) - (1 << s) + 1;
}

}  // namespace

FastCoefficient HuffmanLookup::coefficient_of(std::uint32_t pattern, std::uint16_t entry) {
    if (!(entry & LEAF)) return FastCoefficient{0, 0, 0};
    const int code_length = (entry >> 8) & 15;
    const int symbol = entry & 0xFF;
    const int size = symbol & 15;
    // A size of 0 must stop here, since extend() would shift by -1.
    if (size == 0 || code_length + size > FAST_BITS) return FastCoefficient{0, 0, 0};
    const std::uint32_t v = (pattern >> (FAST_BITS - code_length - size)) & ((1u << size) - 1);
    return FastCoefficient{static_cast<std::int16_t>(extend(v, size)), static_cast<std::uint8_t>(symbol >> 4),
                           static_cast<std::uint8_t>(code_length + size)};
}

void HuffmanLookup::build(const HuffmanDecodeTree& tree) {
    // Only the address is kept, so the tree must outlive its use here.
    tree_ = &tree;
    for (std::uint32_t pattern = 0; pattern < (1u << FAST_BITS); ++pattern) {
        std::uint16_t node = 0;
        std::uint16_t result = 0;
        for (int depth = 0; depth < FAST_BITS; ++depth) {
            const std::uint32_t bit = (pattern >> (FAST_BITS - 1 - depth)) & 1;
            // Children for bit 1 lie 256 entries after those for bit 0.
            const std::uint16_t next = tree.entries[bit * 256 + node];
            if (next == 0 || next >= END_OF_LEAVES) break;  // invalid code
            if (next >= FIRST_LEAF) {
                result = static_cast<std::uint16_t>(LEAF | (depth + 1) << 8 | (next - FIRST_LEAF));
                break;
            }
            node = next;
            if (depth == FAST_BITS - 1) result = static_cast<std::uint16_t>(CONTINUE | node);
        }
        fast_[pattern] = result;
        fast_coefficient_[pattern] = coefficient_of(pattern, result);
    }
}

}  // namespace tessary
