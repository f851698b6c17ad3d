// Fast symbol decoding: a 10-bit lookup in front of a HuffmanDecodeTree.
// Gives exactly the results of walking the tree bit by bit (bits past the end
// of the data are zeros), only faster.
#pragma once
#include <cstdint>

#include "common/dispatch.h"
#include "jpeg/bit_reader.h"
#include "jpeg/image_state.h"

namespace tessary {

// A run/size symbol and its value bits that fit the lookup together.
struct FastCoefficient {
    std::int16_t value;   // the extended value
    std::uint8_t run;     // zeros before it
    std::uint8_t length;  // code and value bits; 0 = not available, decode the symbol
};

class HuffmanLookup {
public:
    static constexpr int FAST_BITS = 10;
    static constexpr int MAX_CODE_LENGTH = 16;

    // Fills the table from `tree`, which must outlive the lookup.
    void build(const HuffmanDecodeTree& tree);

    // @return the next symbol (0..255), or -1 for an invalid code.
    TESSARY_INLINE_BODY int decode(BitReader& reader) const {
        const std::uint32_t bits = reader.peek16();
        const std::uint16_t entry = fast_[bits >> (16 - FAST_BITS)];
        if (entry & LEAF) {
            reader.consume((entry >> 8) & 15);
            return entry & 0xFF;
        }
        return decode_long(reader, bits, entry);
    }

    // For AC tables: the coefficient whose symbol (of non-zero size) and value
    // bits lie wholly in the next FAST_BITS bits of `bits16` (from peek16).
    const FastCoefficient& coefficient(std::uint32_t bits16) const {
        return fast_coefficient_[bits16 >> (16 - FAST_BITS)];
    }

private:
    // Entry: 0 invalid code; LEAF | length << 8 | symbol; CONTINUE | node.
    static constexpr std::uint16_t LEAF = 0x1000;
    static constexpr std::uint16_t CONTINUE = 0x2000;

    static FastCoefficient coefficient_of(std::uint32_t pattern, std::uint16_t entry);

    // Codes longer than FAST_BITS: walk the tree from the node the table
    // reached. Inline so that a reader held in registers stays there. The
    // depth limit also keeps a malformed (cyclic) tree from looping.
    TESSARY_INLINE_BODY int decode_long(BitReader& reader, std::uint32_t bits, std::uint16_t entry) const {
        if (!(entry & CONTINUE)) return -1;
        std::uint16_t node = entry & 0xFF;
        for (int depth = FAST_BITS; depth < MAX_CODE_LENGTH; ++depth) {
            const std::uint32_t bit = (bits >> (15 - depth)) & 1;
            const std::uint16_t next = tree_->entries[bit * 256 + node];
            if (next == 0 || next >= 512) return -1;
            if (next >= 256) {
                reader.consume(depth + 1);
                return next - 256;
            }
            node = next;
        }
        return -1;
    }

    std::uint16_t fast_[1 << FAST_BITS] = {};
    FastCoefficient fast_coefficient_[1 << FAST_BITS] = {};
    const HuffmanDecodeTree* tree_ = nullptr;
};

static_assert(HuffmanLookup::FAST_BITS < HuffmanLookup::MAX_CODE_LENGTH,
              "the lookup must leave the tail to the tree");

}  // namespace tessary
