// Random scripts of model calls (context pushes, exclusions, symbols, bits,
// halvings) over a set of models of the shapes the segment coders use, run
// through the fast coder and through the literal reference.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace coding_script {

enum class Kind : std::uint8_t { shift, exclude, symbol, bit, halve };

struct Op {
    Kind kind;
    std::uint8_t model;  // index into the symbol or the binary shapes, by kind
    int value;           // context, exclusion bound, symbol or bit
    bool binary;         // shift and halve: which family `model` indexes
};

struct SymbolShape {
    int symbol_count, context_count, max_order;
};
struct BinaryShape {
    int context_count, max_order;
};
// Among them every way the models keep their contexts: small and large
// alphabets in tables, a small alphabet in a tree (6, 200, 3), binary
// contexts in a table, a hash table (128, 3) and a tree (3000, 3).
constexpr SymbolShape SYMBOL_SHAPES[] = {{11, 11, 2}, {257, 256, 1}, {8, 8, 0}, {64, 64, 1},
                                         {5, 3, 3},   {1, 2, 1},     {6, 200, 3}};
constexpr BinaryShape BINARY_SHAPES[] = {{16, 2}, {1, -1}, {9, 1}, {4, 0}, {3, 3}, {128, 3}, {3000, 3}};

// A valid script: every symbol is one its model may code. With
// `caller_errors`, also exclusions that leave nothing to code.
std::vector<Op> make_script(std::uint32_t seed, int length, bool caller_errors = false);

std::vector<std::uint8_t> encode_fast(const std::vector<Op>& script);
std::vector<std::uint8_t> encode_reference(const std::vector<Op>& script);

struct Decoded {
    std::vector<int> values;  // one per symbol or bit op, in order
    bool corrupt;             // corrupt() after the last op
    bool clean_end;           // finish() after the last op
    bool corrupt_on_the_way;  // corrupt() true after some op
    bool in_range;  // every symbol below its model's count and not excluded, every bit 0 or 1
};
// Runs the script's pushes, exclusions and halvings, decoding where it codes.
Decoded decode_fast(const std::vector<std::uint8_t>& bytes, const std::vector<Op>& script);
std::vector<int> decode_reference(const std::vector<std::uint8_t>& bytes, const std::vector<Op>& script);

// The symbols and bits the script codes, in order.
std::vector<int> coded_values(const std::vector<Op>& script);
// The script with its symbols and bits replaced by `values`, in order.
std::vector<Op> with_values(std::vector<Op> script, const std::vector<int>& values);

}  // namespace coding_script
