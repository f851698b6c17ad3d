#include "jpeg/huffman_lookup.h"

namespace tessary {

namespace {

// Tree entry meaning: 0 no code, 1..255 internal node, 256..511 leaf.
constexpr std::uint16_t FIRST_LEAF = 256;
constexpr std::uint16_t END_OF_LEAVES = 512;

}  // namespace

void HuffmanLookup::build(const HuffmanDecodeTree& tree) {
    tree_ = &tree;
    for (std::uint32_t pattern = 0; pattern < (1u << FAST_BITS); ++pattern) {
        std::uint16_t node = 0;
        std::uint16_t result = 0;
        for (int depth = 0; depth < FAST_BITS; ++depth) {
            const std::uint32_t bit = (pattern >> (FAST_BITS - 1 - depth)) & 1;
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
    }
}

}  // namespace tessary
