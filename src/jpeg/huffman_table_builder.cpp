// Canonical Huffman codes, the longest codable end-of-band run and the decode
// tree of one DHT table.
#include <cstring>

#include "jpeg/marker_segments.h"

namespace tessary {

namespace {

constexpr int MAX_CODE_LENGTH = 16;
constexpr int TREE_NODE_LIMIT = 256;  // node numbers 1..255 besides the root
constexpr int LEAF = 256;

// Assigns codes in order of length; false when a length's codes overflow its
// code space (the codes would no longer be prefix-free).
bool assign_canonical_codes(const std::uint8_t counts[16], const std::uint8_t* symbols, HuffmanCodeTable& table) {
    std::uint32_t code = 0;
    int next_symbol = 0;
    for (int length = 1; length <= MAX_CODE_LENGTH; ++length) {
        if (code + counts[length - 1] > (1u << length)) return false;
        for (int i = 0; i < counts[length - 1]; ++i) {
            const std::uint8_t s = symbols[next_symbol++];
            table.length[s] = static_cast<std::uint16_t>(length);
            table.code[s] = static_cast<std::uint16_t>(code++);
        }
        code <<= 1;
    }
    return true;
}

// The end-of-band symbol r * 16 codes runs of up to 2^(r+1) - 1 blocks.
std::uint16_t longest_eob_run(const HuffmanCodeTable& table) {
    for (int r = 14; r >= 0; --r)
        if (table.length[r * 16] != 0) return static_cast<std::uint16_t>((1u << (r + 1)) - 1);
    return 0;
}

bool insert_code(std::uint16_t code, int length, int symbol, HuffmanDecodeTree& tree, int& next_node) {
    int node = 0;
    for (int bit = length - 1; bit >= 1; --bit) {
        std::uint16_t& entry = tree.entries[((code >> bit) & 1) ? LEAF + node : node];
        if (entry == 0) {
            if (next_node >= TREE_NODE_LIMIT) return false;
            entry = static_cast<std::uint16_t>(next_node++);
        } else if (entry >= LEAF) {
            return false;  // a shorter code is a prefix of this one
        }
        node = entry;
    }
    std::uint16_t& leaf = tree.entries[(code & 1) ? LEAF + node : node];
    if (leaf != 0) return false;
    leaf = static_cast<std::uint16_t>(LEAF + symbol);
    return true;
}

}  // namespace

bool build_huffman_table(const std::uint8_t counts[16], const std::uint8_t* symbols, HuffmanCodeTable& table,
                         HuffmanDecodeTree& tree) {
    std::memset(&table, 0, sizeof table);
    std::memset(&tree, 0, sizeof tree);
    if (!assign_canonical_codes(counts, symbols, table)) return false;
    table.max_eob_run = longest_eob_run(table);
    int next_node = 1;
    for (int s = 0; s < 256; ++s)
        if (table.length[s] != 0 && !insert_code(table.code[s], table.length[s], s, tree, next_node)) return false;
    return true;
}

}  // namespace tessary
