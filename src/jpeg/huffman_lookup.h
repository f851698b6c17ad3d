// Fast symbol decoding: a 9-bit lookup in front of a HuffmanDecodeTree.
// Gives exactly the results of walking the tree bit by bit (bits past the end
// of the data are zeros), only faster.
#pragma once
#include <cstdint>

#include "jpeg/bit_reader.h"
#include "jpeg/image_state.h"

namespace tessary {

class HuffmanLookup {
public:
    static constexpr int FAST_BITS = 9;
    static constexpr int MAX_CODE_LENGTH = 16;

    // Fills the table from `tree`, which must outlive the lookup.
    void build(const HuffmanDecodeTree& tree);

    // @return the next symbol (0..255), or -1 for an invalid code.
    int decode(BitReader& reader) const {
        const std::uint32_t bits = reader.peek16();
        const std::uint16_t entry = fast_[bits >> (16 - FAST_BITS)];
        if (entry & LEAF) {
            reader.consume((entry >> 8) & 15);
            return entry & 0xFF;
        }
        return decode_long(reader, bits, entry);
    }

private:
    // Entry: 0 invalid code; LEAF | length << 8 | symbol; CONTINUE | node.
    static constexpr std::uint16_t LEAF = 0x1000;
    static constexpr std::uint16_t CONTINUE = 0x2000;

    int decode_long(BitReader& reader, std::uint32_t bits, std::uint16_t entry) const;

    std::uint16_t fast_[1 << FAST_BITS] = {};
    const HuffmanDecodeTree* tree_ = nullptr;
};

static_assert(HuffmanLookup::FAST_BITS < HuffmanLookup::MAX_CODE_LENGTH, "the lookup must leave the tail to the tree");

}  // namespace tessary
