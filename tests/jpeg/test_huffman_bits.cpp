// The fast bit reader and symbol lookup against a plain bit-by-bit reader and
// tree walk: same values, same symbols, same overrun and end-of-data state,
// same padding bit examined. And the bit writer against a plain one.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "jpeg/bit_reader.h"
#include "jpeg/bit_writer.h"
#include "jpeg/huffman_lookup.h"
#include "jpeg/image_state.h"
#include "jpeg/marker_segments.h"

using namespace tessary;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One bit at a time, as the data model describes it.
struct PlainReader {
    // Held by reference, so the bytes must outlive the reader.
    const Bytes& data;
    std::size_t position = 0;
    // Unread bits in data[position], from 8 down to 1. The value 8 means the reader stands at a
    // byte boundary; 0 is never left behind, because bit() moves to the next byte at once.
    int bits_left = 8;
    std::uint64_t overrun_bits = 0;
    bool exhausted;

    explicit PlainReader(const Bytes& d) : data(d), exhausted(d.empty()) {}

    // Takes bits from the highest down. It must not be called once exhausted is set, as
    // data[position] would then lie past the end.
    int bit() {
        const int b = (data[position] >> (bits_left - 1)) & 1;
        if (--bits_left == 0) {
            bits_left = 8;
            exhausted = ++position == data.size();
        }
        return b;
    }
    // Bits missing at the end read as 0 and are counted. With four 1 bits left, read_bits(8) gives
    // 0xF0 and adds 4 to overrun_bits.
    std::uint32_t read_bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (exhausted) {
                overrun_bits += static_cast<std::uint64_t>(n - i);
                return v << (n - i);
            }
            v = (v << 1) | static_cast<std::uint32_t>(bit());
        }
        return v;
    }
    // Returns the first padding bit and drops the rest of the byte. At a byte boundary, or with no
    // data left, there is no padding to look at, so the caller's value comes back unchanged.
    std::uint8_t skip_padding(std::uint8_t pad_bit) {
        if (bits_left == 8 || exhausted) return pad_bit;
        const auto b = static_cast<std::uint8_t>(bit());
        // If only one bit was left, bit() has already moved to the next byte; advancing again
        // would lose a whole byte.
        if (bits_left != 8) {
            bits_left = 8;
            exhausted = ++position == data.size();
        }
        return b;
    }
    // Walks the tree one bit at a time. The table's first 256 entries are the branches for bit 0,
    // the next 256 those for bit 1. An entry of 0 means no such code, 256 and above is a symbol
    // plus 256, and anything else is the next node. Past the end of the data the walk goes on with
    // zero bits, which count as overrun.
    int decode(const HuffmanDecodeTree& tree) {
        int node = 0;
        for (int depth = 0; depth < 16; ++depth) {
            const int next = tree.entries[read_bits(1) * 256 + static_cast<std::uint32_t>(node)];
            if (next == 0) return -1;
            if (next >= 256) return next - 256;
            node = next;
        }
        return -1;
    }
};

// A random complete or incomplete prefix code with lengths up to 16.
bool random_table(std::mt19937& random, HuffmanCodeTable& table, HuffmanDecodeTree& tree) {
    std::uint8_t counts[16] = {};
    std::uint64_t used = 0;  // code space in units of 2^-16
    int symbols = 0;
    const int wanted = 1 + static_cast<int>(random() % 180);
    for (int i = 0; i < wanted * 4 && symbols < wanted; ++i) {
        const int length = 1 + static_cast<int>(random() % 16);
        // A code of length n takes 2^(16 - n) units, so a single bit of length 1 uses 32768 of the
        // 65536.
        const std::uint64_t size = std::uint64_t{1} << (16 - length);
        // Lengths that no longer fit are skipped, which keeps the counts a valid prefix code.
        // Length 1 is also refused two times out of three, because it takes half the space and
        // leaves few codes for the rest.
        if (used + size > (1u << 16) || (length == 1 && random() % 3)) continue;
        used += size;
        ++counts[length - 1];
        ++symbols;
    }
    // Shuffling all 256 values gives each code a different symbol, as there are at most 180 codes.
    std::vector<std::uint8_t> order(256);
    for (int s = 0; s < 256; ++s) order[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(s);
    std::shuffle(order.begin(), order.end(), random);
    return build_huffman_table(counts, order.data(), table, tree);
}

TEST(HuffmanBits, LookupAndReaderMatchTheBitByBitDefinition) {
    std::mt19937 random(11);
    int tables = 0;
    for (int trial = 0; trial < 400; ++trial) {
        HuffmanCodeTable table;
        HuffmanDecodeTree tree;
        // Counts that the table builder refuses are skipped; the check after the loop makes sure
        // enough tables remain.
        if (!random_table(random, table, tree)) continue;
        ++tables;
        HuffmanLookup lookup;
        lookup.build(tree);
        // Between 0 and 39 bytes, so the operations below can run past the end and empty input is
        // covered too.
        Bytes data(random() % 40);
        for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
        PlainReader plain(data);
        BitReader fast(data.data(), data.size());
        for (int op = 0; op < 200; ++op) {
            // The four kinds are mixed at random so that symbol lookups start at any bit offset,
            // also right after raw reads and skipped padding.
            const int kind = static_cast<int>(random() % 4);
            if (kind == 0) {
                const int symbol = plain.decode(tree);
                ASSERT_EQ(lookup.decode(fast), symbol);
                // Leaving here also skips the two state checks below, so the position of the fast
                // reader after an invalid code is not compared.
                if (symbol < 0) break;  // invalid code: decoding stops here
            } else if (kind == 1) {
                const int n = static_cast<int>(random() % 17);
                ASSERT_EQ(fast.read_bits(n), plain.read_bits(n));
            } else if (kind == 2) {
                ASSERT_EQ(fast.skip_padding(0xFF), plain.skip_padding(0xFF));
            } else {
                ASSERT_EQ(fast.read_bits(1), plain.read_bits(1));
            }
            ASSERT_EQ(fast.overrun_bits(), plain.overrun_bits);
            ASSERT_EQ(fast.exhausted(), plain.exhausted);
        }
    }
    EXPECT_GT(tables, 100);
}

// A symbol and its value bits taken in one lookup must equal the symbol, its
// value bits and their extension read one after the other.
TEST(HuffmanBits, CoefficientLookupMatchesSymbolAndValueBits) {
    std::mt19937 random(3);
    int hits = 0;
    for (int trial = 0; trial < 300; ++trial) {
        HuffmanCodeTable table;
        HuffmanDecodeTree tree;
        if (!random_table(random, table, tree)) continue;
        HuffmanLookup lookup;
        lookup.build(tree);
        Bytes data(1 + random() % 8);
        for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
        BitReader fast(data.data(), data.size());
        // Peeking consumes nothing. A length of 0 means the table has no combined answer for these
        // 16 bits, and the trial is then left out.
        const FastCoefficient& c = lookup.coefficient(fast.peek16());
        if (c.length == 0) continue;
        ++hits;
        // The length covers the code and its value bits together, which the plain reader takes in
        // two steps below.
        fast.consume(c.length);
        PlainReader plain(data);
        const int symbol = plain.decode(tree);
        ASSERT_GE(symbol, 0);
        const int s = symbol & 15;
        ASSERT_GT(s, 0);
        const std::uint32_t v = plain.read_bits(s);
        // The low four bits of a symbol give the size s of its value. A value whose top bit is set
        // stands for itself; otherwise 2^s - 1 is subtracted. With s = 3, the bits 101 mean 5 and
        // 010 mean 2 - 7 = -5.
        const int value = v >> (s - 1) ? static_cast<int>(v) : static_cast<int>(v) - (1 << s) + 1;
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(c.run, symbol >> 4);
        EXPECT_EQ(fast.overrun_bits(), plain.overrun_bits);
        EXPECT_EQ(fast.exhausted(), plain.exhausted);
        // Reading on shows that both readers stopped at the same bit. It comes after the overrun
        // and end checks because it may itself run past the end.
        EXPECT_EQ(fast.read_bits(16), plain.read_bits(16));
    }
    EXPECT_GT(hits, 20);
}

TEST(HuffmanBits, ReaderEdgeCases) {
    // As bits: 10100101 00001111.
    const Bytes data = {0xA5, 0x0F};
    BitReader reader(data.data(), data.size());
    EXPECT_EQ(reader.skip_padding(7), 7);  // at a byte boundary: unchanged
    EXPECT_EQ(reader.read_bits(3), 0b101u);
    EXPECT_EQ(reader.skip_padding(0), 0);  // the first padding bit only: 0 of 00101
    EXPECT_EQ(reader.read_bits(4), 0u);
    EXPECT_FALSE(reader.exhausted());
    EXPECT_EQ(reader.read_bits(4), 0xFu);  // exactly the last bit
    EXPECT_TRUE(reader.exhausted());
    EXPECT_EQ(reader.overrun_bits(), 0u);
    EXPECT_EQ(reader.skip_padding(1), 1);  // exhausted: unchanged
    EXPECT_EQ(reader.read_bits(5), 0u);
    EXPECT_EQ(reader.overrun_bits(), 5u);

    // After 12 of the 16 bits the four 1 bits of 0x0F remain.
    BitReader across(data.data(), data.size());
    across.read_bits(12);
    EXPECT_EQ(across.read_bits(8), 0xF0u);  // 4 real bits, 4 missing ones read as 0
    EXPECT_EQ(across.overrun_bits(), 4u);

    // A 32-bit look near the end: zeros past it, and consuming them counts as overrun.
    BitReader peeking(data.data(), data.size());
    peeking.read_bits(4);
    // The 12 bits left are 0x50F, placed at the top of the word. Consuming 20 of them afterwards
    // leaves an overrun of 8.
    EXPECT_EQ(peeking.peek32(), 0x50F00000u);
    peeking.consume(20);
    EXPECT_TRUE(peeking.exhausted());
    EXPECT_EQ(peeking.overrun_bits(), 8u);

    // A null pointer is a valid input when the size is 0; the reader starts out exhausted and
    // never has a byte to load.
    BitReader empty(nullptr, 0);
    EXPECT_TRUE(empty.exhausted());
    EXPECT_EQ(empty.read_bits(9), 0u);
    EXPECT_EQ(empty.overrun_bits(), 9u);
}

// Appends bit by bit, for comparison.
struct PlainWriter {
    Bytes bytes;
    // Bits taken in the last byte. It starts at 8, as if that byte were full, so the first bit
    // appends a new one.
    int used = 8;
    void put(std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if ((value >> i) & 1) bytes.back() |= static_cast<std::uint8_t>(0x80 >> used);
            ++used;
        }
    }
    // Adds nothing when the last byte is already full or nothing has been written.
    void pad(int bit) {
        while (used != 8) put(static_cast<std::uint32_t>(bit), 1);
    }
};

TEST(HuffmanBits, WriterAndCorrectionBitsMatchAPlainWriter) {
    std::mt19937 random(5);
    for (int pad = 0; pad < 2; ++pad) {
        BitWriter writer(static_cast<std::uint8_t>(pad), 1);
        CorrectionBits corrections;
        PlainWriter plain;
        // Mirrors the bits held in corrections. They belong to the output only once flushed, so
        // the plain writer gets them at that point and not before.
        std::vector<int> waiting;
        for (int op = 0; op < 5000; ++op) {
            // Kinds 0 to 5 write a field, 6 appends single correction bits, 7 a word of them, 8
            // flushes them, 9 pads to a byte and 10 writes through a sink.
            const int kind = static_cast<int>(random() % 11);
            if (kind == 10) {  // a block's worth of fields through a sink
                BitSink sink = writer.sink(512);
                for (int i = static_cast<int>(random() % 70); i > 0; --i) {
                    const int n = 1 + static_cast<int>(random() % 32);
                    // Fields for the sink are cut to n bits first, while the direct writes below
                    // pass a full random word and so also test that higher bits are ignored.
                    const auto value = static_cast<std::uint32_t>(random() & ((std::uint64_t{1} << n) - 1));
                    sink.write_bits(value, n);
                    plain.put(value, n);
                }
                writer.take_back(sink);
            } else if (kind < 6) {
                const int n = static_cast<int>(random() % 33);
                const std::uint32_t value = static_cast<std::uint32_t>(random());
                writer.write_bits(value, n);
                // A width of 32 is handled apart because shifting a 32-bit value by 32 is
                // undefined.
                plain.put(n == 32 ? value : value & ((1u << n) - 1), n);
            } else if (kind == 7) {  // a word of up to 63 bits at once
                const int n = static_cast<int>(random() % 64);
                const std::uint64_t word = (std::uint64_t{random()} << 32 | random()) & ((std::uint64_t{1} << n) - 1);
                corrections.append_bits(word, n);
                for (int i = n - 1; i >= 0; --i) waiting.push_back(static_cast<int>(word >> i & 1));
            } else if (kind < 8) {
                for (int i = static_cast<int>(random() % 150); i > 0; --i) {
                    const int bit = static_cast<int>(random() & 1);
                    corrections.append(bit);
                    waiting.push_back(bit);
                }
            } else if (kind == 8) {
                corrections.flush_to(writer);
                for (int bit : waiting) plain.put(static_cast<std::uint32_t>(bit), 1);
                waiting.clear();
            } else {
                writer.pad_to_byte();
                plain.pad(pad);
                // Sizes are compared only after padding, when no partly filled byte is pending.
                ASSERT_EQ(writer.size(), plain.bytes.size());
            }
        }
        // Correction bits still waiting at this point are dropped on both sides.
        writer.pad_to_byte();
        plain.pad(pad);
        EXPECT_EQ(writer.take(), plain.bytes);
    }
}

}  // namespace
