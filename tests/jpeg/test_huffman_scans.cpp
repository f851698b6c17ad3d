// Hand-made scans for the Huffman decoder and encoder: every warning, every
// decode and encode error, and the end-of-band run rules.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <random>
#include <string>

#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"
#include "huffman.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/marker_segments.h"
#include "markers.h"

using namespace tessary;
using huffman_test::BitString;
using huffman_test::Bytes;
using huffman_test::DC;
using huffman_test::FlatTable;
using huffman_test::INEFFICIENT;
using huffman_test::scan;

namespace {

// The context every test decodes and re-encodes in.
struct WithContext {
    // Declared before image, which binds to a part of it during initialisation.
    CodecContext ctx;
    ImageState& image = ctx.image;

    // Some tests call this several times on one ctx with different headers, so a call must not
    // depend on what the previous one left behind.
    bool decode(const Bytes& header, const Bytes& data) { return huffman_test::decode(ctx, header, data); }
    bool encode() { return huffman_test::encode(ctx); }
};

// Both fixtures, and the parameterised ones below, share the context through the mixin. Protected
// inheritance is enough, because a TEST_F body is a member of a class derived from the fixture.
class HuffmanDecoder : public testing::Test, protected WithContext {};
class HuffmanEncoder : public testing::Test, protected WithContext {};

// The same with a size class 16.
const FlatTable DC_WIDE{0, 0, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16}};
// Runs of end-of-band up to 0xE0 (longest run 32767), zero runs, small values.
const FlatTable AC{1, 0, 5, {0x00, 0x10, 0x20, 0x30, 0x40, 0xE0, 0xF0, 0x01, 0x11, 0x21,
                             0x31, 0x41, 0x02, 0x12, 0x22, 0x03, 0x04, 0x05, 0x06, 0xF1}};
// End-of-band runs of at most 3 blocks.
const FlatTable AC_SHORT_RUNS{1, 0, 5, {0x00, 0x10, 0x01, 0x11, 0x21, 0xF0, 0x02}};
// No end-of-band symbol at all.
const FlatTable AC_NO_EOB{1, 0, 5, {0x01, 0x11, 0x21, 0xF0, 0x02, 0x03}};

// The frame is 8 pixels high, so a width of 8 * n gives n blocks in one row, and a block is an
// MCU. With restart 1, a width of 24 makes three intervals of one block each.
Bytes sequential_gray(int width, const FlatTable& ac = AC, int restart = 0) {
    Bytes header = markers::concat({huffman_test::gray_frame(0xC0, width, 8), DC.segment(), ac.segment()});
    // The restart segment has to precede the scan header to apply to that scan.
    if (restart > 0) header = markers::concat({header, huffman_test::restart_segment(restart)});
    return markers::concat({header, scan()});
}

// A progressive gray frame with its tables and a DC first scan (all DC 0)
// already coded into `bits`; `scans` follow.
Bytes progressive_gray(int width, BitString& bits, const Bytes& scans, const FlatTable& ac = AC) {
    // One DC symbol for each block, with the width rounded up: 16 pixels give 2. The function
    // writes to `bits`, so a case must call it before it adds its own AC data, or the scans would
    // be out of order.
    for (int b = 0; b < (width + 7) / 8; ++b) bits.symbol(DC, 0);
    // A scan starts on a byte boundary, so the DC scan is filled up before the next one.
    bits.pad();
    return markers::concat(
        {huffman_test::gray_frame(0xC2, width, 8), DC.segment(), ac.segment(), scan(0, 0), scans});
}

// The table pairs the fields in three ways: level 0 with ok and an exact re-encoding, level 1 (a
// warning) with ok but no exact re-encoding, and level 2 (an error) with a failed decode.
struct DecodeCase {
    // Also becomes the test's name once punctuation is replaced, so names must differ in more than
    // punctuation. The test body looks for "data truncated" by this text.
    const char* name;
    std::function<Bytes(BitString&)> build;  // returns the header, writes the scan data
    bool ok;
    int level;
    std::string message;
    bool reproduces;  // re-encoding gives the same scan data
};

// A DC difference of 0 has no value bits, and 0x00 ends the block at once: 4 + 5 = 9 bits. Many
// cases count on that length for their padding.
void empty_block(BitString& bits) {
    bits.symbol(DC, 0);
    bits.symbol(AC, 0x00);
}

const DecodeCase DECODE_CASES[] = {
    {"sequential block",
     [](BitString& bits) {
         // Size 3 followed by the bits 101 is a DC of 5.
         bits.symbol(DC, 3);
         bits.put(5, 3);
         bits.coefficient(AC, 0, -1);
         // Skips positions 2 and 3 and puts 3 at position 4, after the -1 at position 1.
         bits.coefficient(AC, 2, 3);
         bits.symbol(AC, 0x00);
         bits.pad();
         return sequential_gray(8);
     },
     true, 0, "", true},
    {"sixteen zeros then end of block",
     [](BitString& bits) {
         bits.symbol(DC, 0);
         bits.coefficient(AC, 0, 1);
         // Covers positions 2..17, but no value follows, so the end of block alone would have said
         // the same. The coefficients keep no trace of the extra symbol, and re-encoding would
         // drop it.
         bits.symbol(AC, 0xF0);
         bits.symbol(AC, 0x00);
         bits.pad();
         return sequential_gray(8);
     },
     true, 1, INEFFICIENT, false},
    {"sixteen zeros then a value",
     [](BitString& bits) {
         bits.symbol(DC, 0);
         // A symbol's run nibble reaches 15 at most, so the value at position 17 needs this symbol
         // for the 16 zeros before it.
         bits.symbol(AC, 0xF0);
         bits.coefficient(AC, 0, 1);
         bits.symbol(AC, 0x00);
         bits.pad();
         return sequential_gray(8);
     },
     true, 0, "", true},
    // An encoder's habit when every block does it: runs of sixteen as far as
    // the zeros after the last value go, then the end of block for the rest.
    {"sixteen zeros reaching position 63",
     [](BitString& bits) {
         bits.symbol(DC, 0);
         for (int i = 0; i < 47; ++i) bits.coefficient(AC, 0, 1);  // positions 1..47
         bits.symbol(AC, 0xF0);                                    // 48..63
         // No end of block follows: position 63 is already covered, and the decoder must go on
         // with the next block or the padding.
         bits.pad();
         return sequential_gray(8);
     },
     true, 0, "", true},
    {"runs of sixteen zeros as far as they go, then end of block",
     [](BitString& bits) {
         bits.symbol(DC, 0);
         bits.coefficient(AC, 0, 1);
         // Positions 50..63 are 14 zeros, too few for a fourth run, so the end of block takes
         // them. The second block leaves 49..63, again fewer than 16. Both blocks follow one
         // habit, which the encoder can repeat.
         for (int i = 0; i < 3; ++i) bits.symbol(AC, 0xF0);  // 2..49
         bits.symbol(AC, 0x00);
         bits.symbol(DC, 0);
         for (int i = 0; i < 3; ++i) bits.symbol(AC, 0xF0);  // 1..48
         bits.symbol(AC, 0x00);
         bits.pad();
         return sequential_gray(16);
     },
     true, 0, "", true},
    {"runs of sixteen zeros before the end of one block only",
     [](BitString& bits) {
         bits.symbol(DC, 0);
         // The second block ends at once although it has room for three runs as well. No single
         // habit explains both blocks, so the scan cannot be reproduced.
         for (int i = 0; i < 3; ++i) bits.symbol(AC, 0xF0);
         bits.symbol(AC, 0x00);
         empty_block(bits);
         bits.pad();
         return sequential_gray(16);
     },
     true, 1, INEFFICIENT, false},
    {"zero-size symbol inside a block",
     [](BitString& bits) {
         bits.symbol(DC, 0);
         // The value after it lands at position 3. An encoder would use one symbol, 0x21, for the
         // two zeros and the value.
         bits.symbol(AC, 0x10);  // two zeros, coded as run 1 of value 0
         bits.coefficient(AC, 0, 1);
         bits.symbol(AC, 0x00);
         bits.pad();
         return sequential_gray(8);
     },
     true, 1, INEFFICIENT, false},
    {"zero run past the block",
     [](BitString& bits) {
         bits.symbol(DC, 0);
         // The runs cover 1..16, 17..32 and 33..48; the fourth would need 49..64, while the last
         // position is 63.
         for (int i = 0; i < 4; ++i) bits.symbol(AC, 0xF0);  // the fourth would end at 64
         bits.pad();
         return sequential_gray(8);
     },
     false, 2, "decode error in scan0 / mcu0", false},
    {"invalid code",
     [](BitString& bits) {
         // Four 1 bits, followed by padding of 1 bits: JPEG tables assign no code made of 1 bits
         // alone, so no symbol can match.
         bits.put(15, 4);
         bits.pad();
         return sequential_gray(8);
     },
     false, 2, "decode error in scan0 / mcu0", false},
    {"DC size above 15",
     [](BitString& bits) {
         bits.symbol(DC_WIDE, 16);
         // Supplies the 16 value bits that the size asks for, so the failure comes from the size
         // and not from missing data.
         bits.put(0, 16);
         bits.pad();
         return markers::concat(
             {huffman_test::gray_frame(0xC0, 8, 8), DC_WIDE.segment(), AC.segment(), scan()});
     },
     false, 2, "decode error in scan0 / mcu0", false},
    {"error in the second block names it",
     [](BitString& bits) {
         empty_block(bits);
         // 14 is not a code of the DC table. The first block is valid, so the error must name MCU
         // 1.
         bits.put(14, 4);
         bits.pad();
         return sequential_gray(16);
     },
     false, 2, "decode error in scan0 / mcu1", false},
    {"error in an interleaved scan names the MCU",
     [](BitString& bits) {
         empty_block(bits);
         empty_block(bits);  // MCU 0: components 1 and 2
         // The third block in the data but the first of MCU 1: the message counts MCUs, not
         // blocks.
         bits.put(14, 4);
         bits.pad();
         return markers::concat({markers::quant_segment(0, 1),
                                 markers::frame_header(0xC0, 16, 8, {{1, 0x11, 0}, {2, 0x11, 0}}),
                                 DC.segment(), AC.segment(), markers::scan_header({{1, 0x00}, {2, 0x00}})});
     },
     false, 2, "decode error in scan0 / mcu1", false},
    {"AC table never defined",
     [](BitString& bits) {
         empty_block(bits);
         bits.pad();
         // The scan header byte 0x01 selects DC table 0 and AC table 1, while table 0 is the only
         // one of each class in the header. The block data is valid, so the missing table is the
         // sole cause of the error.
         return markers::concat({huffman_test::gray_frame(0xC0, 8, 8), DC.segment(), AC.segment(),
                                 markers::scan_header({{1, 0x01}})});
     },
     false, 2, "huffman table missing in scan0", false},
    {"progressive AC scan without an AC table",
     [](BitString& bits) {
         bits.symbol(DC, 0);
         bits.pad();
         bits.symbol(AC, 0x00);
         bits.pad();
         // The DC scan needs no AC table and must pass; the lack shows in the second scan, hence
         // scan1 in the message.
         return markers::concat({huffman_test::gray_frame(0xC2, 8, 8), DC.segment(), scan(0, 0),
                                 markers::scan_header({{1, 0x01}}, 1, 63)});
     },
     false, 2, "huffman table missing in scan1", false},
    {"padding bits disagree between restart intervals",
     [](BitString& bits) {
         empty_block(bits);
         bits.pad(1);
         empty_block(bits);
         // Contradicts the interval before it. The third interval is the scan's end, so the first
         // two are the ones that have to agree, and here they don't.
         bits.pad(0);
         empty_block(bits);
         bits.pad(1);
         return sequential_gray(24, AC, 1);
     },
     true, 1, "inconsistent use of padbits", false},
    // An encoder's habit: the scan's end padded otherwise than its restart intervals.
    {"padding bits of the scan's end differ from the restart intervals'",
     [](BitString& bits) {
         empty_block(bits);
         // The one inner interval is padded with 1 bits and the scan's end with 0 bits.
         // Re-encoding must give both back, so the two padding values have to be kept apart.
         bits.pad(1);
         empty_block(bits);
         bits.pad(0);
         return sequential_gray(16, AC, 1);
     },
     true, 0, "", true},
    {"padding bits mixed within a byte",
     [](BitString& bits) {
         empty_block(bits);  // 9 bits: 7 of padding follow
         // Has a single 0 among the 1 bits, so no one padding bit could reproduce this byte.
         bits.put(0b1011111, 7);
         return sequential_gray(8);
     },
     true, 1, "inconsistent use of padbits", false},
    {"padding with 0 bits",
     [](BitString& bits) {
         empty_block(bits);
         bits.pad(0);
         empty_block(bits);
         bits.pad(0);
         return sequential_gray(16, AC, 1);
     },
     true, 0, "", true},
    {"data truncated",
     [](BitString& bits) {
         bits.symbol(DC, 0);
         bits.symbol(AC, 0x00);  // the last 9 bits are cut off below
         bits.pad();
         return sequential_gray(8);
     },
     true, 1, "coded image data truncated / too short", false},
    {"surplus data",
     [](BitString& bits) {
         empty_block(bits);
         bits.pad();
         // A whole byte after the last block's padding. Decoding has all its blocks and succeeds,
         // but the byte has no place in the coefficients and would be lost.
         bits.put(0x55, 8);
         return sequential_gray(8);
     },
     true, 1, "surplus data found after coded image data", false},
    {"AC first: one run over two blocks",
     [](BitString& bits) {
         const Bytes header = progressive_gray(16, bits, scan(1, 63));
         // Symbol 0x10 starts a run of 2 blocks plus the value of one further bit: with 0 it is 2,
         // with 1 it is 3. The same arithmetic holds for the runs in the cases below.
         bits.symbol(AC, 0x10);
         bits.put(0, 1);
         bits.pad();
         return header;
     },
     true, 0, "", true},
    // Runs that all end early at one length are the encoder's longest.
    {"AC first: two adjacent runs",
     [](BitString& bits) {
         const Bytes header = progressive_gray(16, bits, scan(1, 63));
         bits.symbol(AC, 0x00);
         bits.symbol(AC, 0x00);
         bits.pad();
         return header;
     },
     true, 0, "", true},
    {"AC first: adjacent runs ended early at two lengths",
     [](BitString& bits) {
         const Bytes header = progressive_gray(32, bits, scan(1, 63));
         // The runs are 1, 2 and 1. An encoder limited to runs of 1 would write four of them, and
         // one that can reach 2 would write 2 + 2, so no single limit gives this sequence.
         bits.symbol(AC, 0x00);
         bits.symbol(AC, 0x10);
         bits.put(0, 1);
         bits.symbol(AC, 0x00);
         bits.pad();
         return header;
     },
     true, 1, INEFFICIENT, false},
    {"AC first: adjacent runs where the first is the longest codable",
     [](BitString& bits) {
         const Bytes header = progressive_gray(32, bits, scan(1, 63), AC_SHORT_RUNS);
         // The four empty blocks split as 3 + 1, which is what an encoder with this table would
         // write, so the adjacent runs are no reason to warn.
         bits.symbol(AC_SHORT_RUNS, 0x10);
         bits.put(1, 1);  // 3 blocks, the most this table can code
         bits.symbol(AC_SHORT_RUNS, 0x00);
         bits.pad();
         return header;
     },
     true, 0, "", true},
    {"AC first: run past the end of the scan",
     [](BitString& bits) {
         const Bytes header = progressive_gray(16, bits, scan(1, 63));
         bits.symbol(AC, 0x10);
         // The error is reported at MCU 1, the scan's last block, where the run still has one
         // block to go.
         bits.put(1, 1);  // 3 blocks of 2
         bits.pad();
         return header;
     },
     false, 2, "decode error in scan1 / mcu1", false},
    {"AC first: run past the restart interval",
     [](BitString& bits) {
         // The restart segment stands after the DC scan, so it governs the AC scan alone and the
         // DC data stays one piece.
         const Bytes header =
             progressive_gray(16, bits, markers::concat({huffman_test::restart_segment(1), scan(1, 63)}));
         bits.symbol(AC, 0x10);
         // A run may not cross an interval's end, although the scan itself has a second block for
         // it to cover.
         bits.put(0, 1);  // 2 blocks, the interval has 1
         bits.pad();
         return header;
     },
     false, 2, "decode error in scan1 / mcu0", false},
    {"AC first: run of sixteen zeros before the end of band",
     [](BitString& bits) {
         const Bytes header = progressive_gray(8, bits, scan(1, 63));
         // Skips positions 1..16 with no value after them, so the end-of-band symbol alone would
         // be enough.
         bits.symbol(AC, 0xF0);
         bits.symbol(AC, 0x00);
         bits.pad();
         return header;
     },
     true, 1, INEFFICIENT, false},
    {"AC first: value past the band",
     [](BitString& bits) {
         const Bytes header = progressive_gray(8, bits, scan(1, 4));
         bits.coefficient(AC, 4, 1);  // position 5, the band ends at 4
         bits.pad();
         return header;
     },
     false, 2, "decode error in scan1 / mcu0", false},
    {"AC first: zero run past the band",
     [](BitString& bits) {
         const Bytes header = progressive_gray(8, bits, scan(1, 5));
         // The band holds 5 positions, fewer than the 16 that the symbol skips. The limit is the
         // band's end and not position 63.
         bits.symbol(AC, 0xF0);
         bits.pad();
         return header;
     },
     false, 2, "decode error in scan1 / mcu0", false},
    {"AC refine: one run",
     [](BitString& bits) {
         // There is no first AC scan, so the coefficients are all zero and no correction bits
         // follow the run.
         const Bytes header = progressive_gray(24, bits, scan(1, 63, 0x10));
         bits.symbol(AC, 0x10);
         bits.put(1, 1);  // 3 blocks
         bits.pad();
         return header;
     },
     true, 0, "", true},
    {"AC refine: run ended early, the next starts at the band start",
     [](BitString& bits) {
         const Bytes header = progressive_gray(24, bits, scan(1, 63, 0x10));
         // A run of 1 followed by one of 2: the first stopped short of a length that the second
         // shows to be codable.
         bits.symbol(AC, 0x00);  // block 0
         bits.symbol(AC, 0x10);  // blocks 1 and 2
         bits.put(0, 1);
         bits.pad();
         return header;
     },
     true, 1, INEFFICIENT, false},
    {"AC refine: a block inside a run keeps the run length",
     [](BitString& bits) {
         const Bytes header = progressive_gray(24, bits, scan(1, 63, 0x10));
         bits.symbol(AC, 0x10);  // blocks 0 and 1
         bits.put(0, 1);
         bits.symbol(AC, 0x00);  // block 2, right after a run of 2: the encoder's longest
         bits.pad();
         return header;
     },
     true, 0, "", true},
    {"AC refine: run of sixteen zeros before the end of band",
     [](BitString& bits) {
         const Bytes header = progressive_gray(8, bits, scan(1, 63, 0x10));
         // Refinement counts only coefficients that are still zero. Here all of them are, so the
         // symbol again adds nothing to the end of band.
         bits.symbol(AC, 0xF0);
         bits.symbol(AC, 0x00);
         bits.pad();
         return header;
     },
     true, 1, INEFFICIENT, false},
    {"AC refine: size 2 symbol",
     [](BitString& bits) {
         const Bytes header = progressive_gray(8, bits, scan(1, 63, 0x10));
         // Refinement adds one bit, so a new value can only be +1 or -1 at that bit and its size
         // must be 1. The code itself exists in the table; the size makes it an error.
         bits.coefficient(AC, 0, 2);
         bits.pad();
         return header;
     },
     false, 2, "decode error in scan1 / mcu0", false},
    {"AC refine: new value past the band",
     [](BitString& bits) {
         const Bytes header = progressive_gray(8, bits, scan(1, 2, 0x10));
         // Positions 1 and 2 are the skipped zeros, so the value would go to 3, past the band's
         // end at 2.
         bits.symbol(AC, 0x21);  // two zeros to skip, the third takes the value
         bits.put(1, 1);
         bits.pad();
         return header;
     },
     false, 2, "decode error in scan1 / mcu0", false},
    {"AC first and refinement with correction bits",
     [](BitString& bits) {
         const Bytes header =
             progressive_gray(8, bits, markers::concat({scan(1, 63, 0x01), scan(1, 63, 0x10)}));
         bits.coefficient(AC, 0, 1);  // position 1: 1 at bit 1
         bits.symbol(AC, 0x00);
         bits.pad();
         // Position 1 is already nonzero and does not count towards the run. Position 2 is the one
         // zero to skip, which puts the new value at 3.
         bits.symbol(AC, 0x11);  // position 3 becomes 1
         // The sign follows the symbol directly, ahead of the correction bits met on the way.
         // Swapping these two lines would go unnoticed here, since both bits are 1.
         bits.put(1, 1);         // its sign
         bits.put(1, 1);         // correction of position 1: 2 becomes 3
         bits.symbol(AC, 0x00);
         bits.pad();
         return header;
     },
     true, 0, "", true},
    {"a component in two sequential scans",
     [](BitString& bits) {
         empty_block(bits);
         bits.pad();
         // The second scan turns the DC from 0 into 1. A coefficient holds one value, so the first
         // scan could not be written again as it was.
         bits.symbol(DC, 1);
         bits.put(1, 1);
         bits.symbol(AC, 0x00);
         bits.pad();
         return markers::concat({sequential_gray(8), scan()});
     },
     true, 1, INEFFICIENT, false},
    {"AC first bands that overlap",
     [](BitString& bits) {
         // Both bands include position 5. The blocks are empty and nothing is overwritten with
         // another value, yet the overlap alone draws the warning.
         const Bytes header = progressive_gray(8, bits, markers::concat({scan(1, 5), scan(5, 9)}));
         bits.symbol(AC, 0x00);
         bits.pad();
         bits.symbol(AC, 0x00);
         bits.pad();
         return header;
     },
     true, 1, INEFFICIENT, false},
    {"AC first bands side by side",
     [](BitString& bits) {
         const Bytes header = progressive_gray(8, bits, markers::concat({scan(1, 5), scan(6, 63)}));
         bits.symbol(AC, 0x00);
         bits.pad();
         // Run 0 counts from the start of the band, so this is position 6.
         bits.coefficient(AC, 0, 1);
         bits.symbol(AC, 0x00);
         bits.pad();
         return header;
     },
     true, 0, "", true},
    {"DC refinement of a component never first-coded",
     [](BitString& bits) {
         // DC refinement reads raw bits without a Huffman table, which is why the header defines
         // none. The DC values start at 0 and become 1, 0, 1, 1.
         bits.put(0b1011, 4);  // 4 blocks, one bit each
         bits.pad();
         return markers::concat({huffman_test::gray_frame(0xC2, 32, 8), scan(0, 0, 0x10)});
     },
     true, 0, "", true},
    {"DC refinement of a bit the first scan already coded",
     [](BitString& bits) {
         bits.symbol(DC, 0);  // DC first at Al 1: difference 0
         bits.pad();
         // Bit 1 was settled by the first scan at Al 1. A refinement is expected to add the next
         // bit down, as the following case does.
         bits.put(1, 1);  // a refinement claiming Ah 1, Al 1
         bits.pad();
         return markers::concat(
             {huffman_test::gray_frame(0xC2, 8, 8), DC.segment(), scan(0, 0, 0x01), scan(0, 0, 0x11)});
     },
     true, 1, INEFFICIENT, false},
    {"DC refinement of the bit below the first scan's",
     [](BitString& bits) {
         bits.symbol(DC, 0);
         bits.pad();
         // Sets bit 0, so the DC goes from 0 to 1.
         bits.put(1, 1);
         bits.pad();
         return markers::concat(
             {huffman_test::gray_frame(0xC2, 8, 8), DC.segment(), scan(0, 0, 0x01), scan(0, 0, 0x10)});
     },
     true, 0, "", true},
    {"DC first value too large for its shift",
     [](BitString& bits) {
         bits.symbol(DC, 11);
         // The product is 2097152, while coefficients are 16 bits wide. Decoding goes on with a
         // warning, since the stored value can no longer give the same bits.
         bits.put(1024, 11);  // 1024 * 2^11 does not fit 16 bits
         bits.pad();
         return markers::concat({huffman_test::gray_frame(0xC2, 8, 8), DC.segment(), scan(0, 0, 0x0B)});
     },
     true, 1, INEFFICIENT, false},
};

// gtest finds this by argument lookup when it prints a parameter. Without it, a struct it cannot
// print would show up as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeCases : public testing::TestWithParam<DecodeCase>, protected WithContext {};

// The kind of each of the decoder's messages.
ErrorCode code_of(const std::string& message) {
    if (message == "coded image data truncated / too short") return ErrorCode::truncated;
    // Compares the start of the message only, because the scan and MCU numbers that follow vary.
    if (message.rfind("decode error in scan", 0) == 0 || message.rfind("huffman table missing", 0) == 0)
        return ErrorCode::damaged_jpeg;
    return ErrorCode::not_reproducible;  // inefficient coding, padding bits, surplus data
}

TEST_P(DecodeCases, GiveTheirResultWarningAndError) {
    const DecodeCase& c = GetParam();
    BitString bits;
    // build() writes the scan data as a side effect, so it has to run before bits.bytes() is read.
    const Bytes header = c.build(bits);
    Bytes data = bits.bytes();
    // Two bytes hold the block's 9 bits and 7 bits of padding. Dropping the second leaves 8 bits,
    // one short of the end-of-block code.
    if (std::string(c.name) == "data truncated") data.pop_back();
    EXPECT_EQ(decode(header, data), c.ok);
    EXPECT_EQ(static_cast<int>(ctx.report.level), c.level);
    if (c.level > 0) {
        EXPECT_EQ(std::string(ctx.report.message), c.message);
        EXPECT_EQ(ctx.report.code, code_of(c.message));
    }
    if (c.reproduces) {
        ASSERT_TRUE(encode()) << ctx.report.message;
        // The encoder writes its output to image.huffman_data, so the comparison needs the local
        // copy of the input.
        EXPECT_EQ(image.huffman_data, data);
    }
}

INSTANTIATE_TEST_SUITE_P(Huffman, DecodeCases, testing::ValuesIn(DECODE_CASES),
                         [](const testing::TestParamInfo<DecodeCase>& info) {
                             // gtest accepts only letters, digits and underscores in a parameter
                             // name and requires the results to be unique within the suite.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST_F(HuffmanDecoder, LearnsPadBitAndLeavesItUnknownOnByteBoundaries) {
    BitString bits;
    bits.symbol(DC, 0);
    // Size 2 adds 5 + 2 bits, so the block takes 4 + 7 + 5 = 16 bits and leaves no padding to
    // learn from.
    bits.coefficient(AC, 0, 2);
    bits.symbol(AC, 0x00);  // 16 bits exactly
    ASSERT_TRUE(decode(sequential_gray(8), bits.bytes()));
    // 0xFF marks the padding bit as unknown, and that alone is no reason for a warning.
    EXPECT_EQ(image.pad_bit, 0xFF);
    EXPECT_EQ(ctx.report.level, Level::none);

    BitString padded;
    empty_block(padded);
    padded.pad(0);
    ASSERT_TRUE(decode(sequential_gray(8), padded.bytes()));
    EXPECT_EQ(image.pad_bit, 0);
}

// Where the reading step leaves the RST markers it removed, they must stand
// exactly where the intervals end, or the encoder would place them elsewhere.
TEST_F(HuffmanDecoder, ChecksRemovedRestartMarkersAgainstTheIntervals) {
    BitString bits;
    for (int b = 0; b < 3; ++b) {
        empty_block(bits);  // 9 bits: two bytes per interval
        // Three intervals of two bytes make 6 bytes. The markers belong after bytes 1 and 3, and 6
        // is the size of the data.
        bits.pad(0);
    }
    struct Case {
        int restart_interval;
        std::vector<std::uint32_t> markers;  // after these bytes; 6 is the end mark
        bool fits;
    };
    // The cases that must not fit are a missing marker, an extra one after byte 5 where the scan
    // ends, and the right positions in the wrong order.
    const Case cases[] = {
        {1, {1, 3, 6}, true}, {1, {6}, true},  // none handed over: nothing to check
        {1, {1, 3}, true},                     // without the end mark
        {1, {1, 6}, false},   {1, {1, 3, 5, 6}, false}, {1, {3, 1, 6}, false},
    };
    for (const Case& c : cases) {
        markers::reset_state(ctx);
        image.header_data = sequential_gray(24, AC, c.restart_interval);
        image.huffman_data = bits.bytes();
        // Set after the reset and before the decoder runs, so the steps are called one by one here
        // and not through decode().
        image.restart_positions = c.markers;
        // A list with a single entry stands for an empty one; it marks the case in which no
        // positions were handed over.
        if (c.markers.size() == 1) image.restart_positions.clear();
        ASSERT_TRUE(setup_frame(ctx));
        // Decoding succeeds even where the markers do not fit; the mismatch shows in the report
        // alone.
        ASSERT_TRUE(decode_jpeg_scans(ctx));
        if (c.fits) {
            EXPECT_EQ(ctx.report.level, Level::none) << ctx.report.message;
        } else {
            EXPECT_EQ(std::string(ctx.report.message), "restart markers do not fit the restart intervals");
        }
    }
}

TEST_F(HuffmanDecoder, StoresAbsoluteDcAndShiftedValues) {
    BitString bits;
    const Bytes header = progressive_gray(8, bits, markers::concat({scan(1, 63, 0x01), scan(1, 63, 0x10)}));
    // The first scan has Al 1, so the value 1 is stored as 2 at position 1.
    bits.coefficient(AC, 0, 1);
    bits.symbol(AC, 0x00);
    bits.pad();
    bits.symbol(AC, 0x11);
    bits.put(0, 1);  // new value -1
    // The correction bit for position 1, which raises 2 to 3.
    bits.put(1, 1);
    bits.symbol(AC, 0x00);
    bits.pad();
    ASSERT_TRUE(decode(header, bits.bytes()));
    EXPECT_EQ(image.coefficients[0].planes[1][0], 3);
    EXPECT_EQ(image.coefficients[0].planes[2][0], 0);
    EXPECT_EQ(image.coefficients[0].planes[3][0], -1);

    BitString seq;  // DC differences 5 and -8
    seq.symbol(DC, 3);
    seq.put(5, 3);
    seq.symbol(AC, 0x00);
    seq.symbol(DC, 4);
    // A leading 0 bit makes the value negative: 7 - (2^4 - 1) = -8. DC values are coded as
    // differences, so the second block stores 5 - 8 = -3.
    seq.put(7, 4);  // -8
    seq.symbol(AC, 0x00);
    seq.pad();
    ASSERT_TRUE(decode(sequential_gray(16), seq.bytes()));
    EXPECT_EQ(image.coefficients[0].planes[0][0], 5);
    EXPECT_EQ(image.coefficients[0].planes[0][1], -3);
}

TEST_F(HuffmanDecoder, SkipsPaddingColumnsInSingleComponentScans) {
    // 4:2:0, 24 pixels wide: luma has 4 block columns of which 3 hold image.
    const Bytes header =
        markers::concat({markers::quant_segment(0, 1),
                         markers::frame_header(0xC2, 24, 16, {{1, 0x22, 0}, {2, 0x11, 0}, {3, 0x11, 0}}),
                         DC.segment(), AC.segment(), scan(0, 0)});
    BitString bits;
    // The scan holds luma alone and therefore codes 3 columns by 2 rows, 6 blocks, although the
    // stored grid has 4 * 2 = 8.
    for (int b = 0; b < 6; ++b) {
        bits.symbol(DC, 1);
        bits.put(1, 1);  // +1 each: 1, 2, ..., 6
    }
    bits.pad();
    ASSERT_TRUE(decode(header, bits.bytes()));
    const auto& dc = image.coefficients[0].planes[0];
    ASSERT_EQ(dc.size(), 8u);
    // The fourth column is padding and stays 0. If the decoder filled the grid without a gap, 4
    // would land at index 3 and the second row would be shifted.
    EXPECT_EQ(dc, (CoefficientPlane{1, 2, 3, 0, 4, 5, 6, 0}));
    // The encoder has to skip the same padding blocks, or it would write 8 symbols instead of 6.
    ASSERT_TRUE(encode());
    EXPECT_EQ(image.huffman_data, bits.bytes());
}

TEST_F(HuffmanDecoder, RejectsScansWithoutComponents) {
    BitString bits;
    empty_block(bits);
    bits.pad();
    const Bytes header = markers::concat(
        {huffman_test::gray_frame(0xC0, 8, 8), DC.segment(), AC.segment(), markers::scan_header({})});
    EXPECT_FALSE(decode(header, bits.bytes()));
    EXPECT_EQ(ctx.report.level, Level::fatal);
}

// Random bytes under headers of every scan kind: the decoder must end, with
// or without an error, and never touch memory it does not own.
TEST_F(HuffmanDecoder, EndsOnRandomData) {
    // The first header is sequential with restart intervals; the second is progressive and mixes
    // interleaved and single-component scans, first passes and refinements, and subsampling.
    const Bytes headers[] = {
        sequential_gray(40, AC, 3),
        markers::concat(
            {markers::quant_segment(0, 1), markers::frame_header(0xC2, 40, 24, {{1, 0x22, 0}, {2, 0x11, 0}}),
             DC.segment(), AC.segment(), huffman_test::restart_segment(2),
             markers::scan_header({{1, 0x00}, {2, 0x00}}, 0, 0, 0x01),
             markers::scan_header({{1, 0x00}}, 1, 9, 0x02), markers::scan_header({{2, 0x00}}, 1, 63, 0x00),
             markers::scan_header({{1, 0x00}}, 1, 9, 0x21),
             markers::scan_header({{1, 0x00}, {2, 0x00}}, 0, 0, 0x10),
             markers::scan_header({{1, 0x00}}, 10, 63, 0x00)}),
    };
    // A fixed seed keeps the trials the same on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const Bytes& header : headers) {
        for (int trial = 0; trial < 300; ++trial) {
            // Lengths run from 0 to 199 bytes, so empty data is tried as well.
            Bytes data(random() % 200);
            // About a quarter of the bytes are forced to 0. Huffman codes are assigned from all
            // zeros upwards, so such bytes match valid codes and let the decoder get further
            // before it fails.
            for (auto& byte : data) byte = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
            // The result is ignored on purpose, since random data may decode or fail. What counts
            // is that the call returns.
            decode(header, data);
            EXPECT_LE(ctx.report.level, Level::fatal);
        }
    }
}

// ---- Re-encoding ----

Bytes clean_block_data() {
    // DC 5 and a -1 at position 1 take 4 + 3 + 6 + 5 = 18 bits, so 6 padding bits of 1 follow,
    // from which the decoder can learn the padding bit.
    BitString bits;
    bits.symbol(DC, 3);
    bits.put(5, 3);
    bits.coefficient(AC, 0, -1);
    bits.symbol(AC, 0x00);
    bits.pad();
    return bits.bytes();
}

Bytes two_clean_blocks() {
    // Two blocks fit a 16-pixel-wide frame. They are decoded to get a valid state that a case then
    // spoils at one coefficient.
    BitString bits;
    empty_block(bits);
    empty_block(bits);
    bits.pad();
    return bits.bytes();
}

// Names the coefficient to overwrite after a good decode and the message that the encoder must
// then give.
struct EncodeCase {
    const char* name;
    int block;
    int position;
    int value;
    std::string message;
};

// The value 100 has size 7, while the AC table stops at size 6. A magnitude of 32768 needs 16
// bits, one more than the largest size of 15 that the decoder accepts for DC.
const EncodeCase ENCODE_CASES[] = {
    {"value size without a code", 0, 5, 100, "encode error in scan0 / mcu0"},
    {"AC value of 16 bits", 1, 1, -32768, "encode error in scan0 / mcu1"},
    {"DC difference of 16 bits", 0, 0, -32768, "encode error in scan0 / mcu0"},
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class EncodeCases : public testing::TestWithParam<EncodeCase>, protected WithContext {};

TEST_P(EncodeCases, FailWithTheBlockNamed) {
    const EncodeCase& c = GetParam();
    ASSERT_TRUE(decode(sequential_gray(16), two_clean_blocks()));
    // The header stays as decoded, so the changed coefficient is the sole cause of the failure. In
    // a gray frame the block index is also the MCU number.
    image.coefficients[0].planes[c.position][static_cast<std::size_t>(c.block)] =
        static_cast<std::int16_t>(c.value);
    EXPECT_FALSE(encode());
    EXPECT_EQ(ctx.report.level, Level::fatal);
    EXPECT_EQ(std::string(ctx.report.message), c.message);
}

INSTANTIATE_TEST_SUITE_P(Huffman, EncodeCases, testing::ValuesIn(ENCODE_CASES),
                         [](const testing::TestParamInfo<EncodeCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST_F(HuffmanEncoder, FailsWhenARunIsPendingWithoutRunSymbols) {
    BitString bits;
    // The band is position 1 alone. With a value there the block is complete, so a table without
    // end-of-band symbols is enough.
    const Bytes header = progressive_gray(8, bits, scan(1, 1), AC_NO_EOB);
    bits.coefficient(AC_NO_EOB, 0, 1);  // the band's only position: no run needed
    bits.pad();
    ASSERT_TRUE(decode(header, bits.bytes())) << ctx.report.message;
    ASSERT_EQ(ctx.report.level, Level::none);
    ASSERT_TRUE(encode());
    EXPECT_EQ(image.huffman_data, bits.bytes());
    // The empty band leaves a run of 1 pending that has to be written as 0x00, which the table
    // lacks. The DC scan still encodes, so the error names scan1.
    image.coefficients[0].planes[1][0] = 0;  // now the block needs an end-of-band run
    EXPECT_FALSE(encode());
    EXPECT_EQ(std::string(ctx.report.message), "encode error in scan1 / mcu0");
}

TEST_F(HuffmanEncoder, PadsWithOneBitsWhileThePadBitIsUnknown) {
    ASSERT_TRUE(decode(sequential_gray(8), clean_block_data()));
    ASSERT_EQ(image.pad_bit, 1);
    // Discards what was learned from the data. The encoder must fall back to 1 bits, which is also
    // how the original block was padded, so the bytes must match again.
    image.pad_bit = 0xFF;
    ASSERT_TRUE(encode());
    EXPECT_EQ(image.huffman_data, clean_block_data());
}

TEST_F(HuffmanEncoder, RecordsScanAndRestartPositions) {
    BitString bits;
    for (int b = 0; b < 3; ++b) {
        empty_block(bits);  // 9 bits: two bytes per interval
        bits.pad(0);
    }
    ASSERT_TRUE(decode(sequential_gray(24, AC, 1), bits.bytes()));
    ASSERT_TRUE(encode());
    EXPECT_EQ(image.huffman_data, bits.bytes());
    // The scan's start, followed by the size of the data as the end mark.
    EXPECT_EQ(image.scan_positions, (std::vector<std::uint32_t>{0, 6}));
    // The index of the last byte before each restart marker, then the same end mark. This is the
    // layout that the decoder checks in ChecksRemovedRestartMarkersAgainstTheIntervals.
    EXPECT_EQ(image.restart_positions, (std::vector<std::uint32_t>{1, 3, 6}));
}

TEST_F(HuffmanEncoder, NeedsTheTablesTheScanUses) {
    ASSERT_TRUE(decode(sequential_gray(8), clean_block_data()));
    // The same frame and scan without the AC table segment.
    image.header_data = markers::concat({huffman_test::gray_frame(0xC0, 8, 8), DC.segment(), scan()});
    // The earlier decode left AC table 0 marked as present. Clearing the mark makes the encoder
    // depend on the new header alone.
    image.huffman_table_present[1][0] = false;
    EXPECT_FALSE(encode());
    EXPECT_EQ(std::string(ctx.report.message), "huffman table missing in scan0");
}

TEST_F(HuffmanEncoder, WritesLongRunsInPiecesOfTheLongestCodable) {
    // 7 empty blocks with runs of at most 3: 3 + 3 + 1.
    BitString bits;
    const Bytes header = progressive_gray(56, bits, scan(1, 63), AC_SHORT_RUNS);
    // The run of 2 plus an extra bit of 1 gives 3 blocks, the longest that this table can code;
    // the final 0x00 covers the seventh block.
    bits.symbol(AC_SHORT_RUNS, 0x10);
    bits.put(1, 1);
    bits.symbol(AC_SHORT_RUNS, 0x10);
    bits.put(1, 1);
    bits.symbol(AC_SHORT_RUNS, 0x00);
    bits.pad();
    ASSERT_TRUE(decode(header, bits.bytes()));
    EXPECT_EQ(ctx.report.level, Level::none);
    ASSERT_TRUE(encode());
    EXPECT_EQ(image.huffman_data, bits.bytes());
}

// The AC scans pass over blocks whose band is all zero without reading it;
// coefficients spread over every part of the band, with many blocks empty or
// holding a value in one corner only, must still code back exactly.
TEST(HuffmanScans, ProgressiveScansCodeRandomCoefficientsBack) {
    // With all 256 symbols in the AC table, no combination of run, size or end-of-band length can
    // fail for lack of a code.
    Bytes all_symbols(256);
    for (int s = 0; s < 256; ++s) all_symbols[s] = static_cast<std::uint8_t>(s);
    Bytes counts(16, 0);
    counts[7] = 254;  // 254 codes of 8 bits and two of 9 fill the code space
    counts[8] = 2;
    // DC is sent down to bit 1 and then refined to bit 0. AC is sent down to bit 2 in two bands,
    // then refined to bit 1 and to bit 0 over the whole band. Every coefficient thus gets its
    // lowest bit; leaving out a refinement would lose bits and break the exact comparison.
    const Bytes header = markers::concat({huffman_test::gray_frame(0xC2, 64, 40), DC.segment(),
                                          markers::huffman_segment(1, 0, counts, all_symbols),
                                          scan(0, 0, 0x01), scan(1, 5, 0x02), scan(6, 63, 0x02),
                                          scan(1, 63, 0x21), scan(0, 0, 0x10), scan(1, 63, 0x10)});
    std::mt19937 random(5);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        CodecContext ctx;
        ctx.image.header_data = header;
        // Has to come before the loop below, because it allocates the planes that are filled
        // there: 8 * 5 = 40 blocks.
        ASSERT_TRUE(setup_frame(ctx)) << ctx.report.message;
        auto& planes = ctx.image.coefficients[0].planes;
        for (std::size_t b = 0; b < planes[0].size(); ++b) {
            // Values from -1000 to 1000 are halved by the first DC scan, so differences stay
            // within 1000 and need at most 10 bits.
            planes[0][b] = static_cast<std::int16_t>(static_cast<int>(random() % 2001) - 1000);
            // Kind 1 fills position 63 alone, which an all-zero test that stops short of the
            // band's end would miss.
            const int kind = static_cast<int>(random() % 4);  // empty, one corner, sparse, dense
            for (int z = 1; z < 64; ++z) {
                const bool set = kind == 1   ? z == 63
                                 : kind == 2 ? random() % 8 == 0
                                             : kind == 3 && random() % 2;
                // Values from -200 to 200 include some below 4 in magnitude. These are zero in the
                // first scans and appear in a refinement: a 3 enters as 1 at bit 1 and is
                // corrected to 3 at bit 0.
                if (set) planes[z][b] = static_cast<std::int16_t>(static_cast<int>(random() % 401) - 200);
            }
        }
        ASSERT_TRUE(encode_jpeg_scans(ctx)) << ctx.report.message;

        // The second context gets the header and the coded bytes and nothing else, so no
        // coefficient can survive from the first one.
        CodecContext back;
        back.image.header_data = header;
        back.image.huffman_data = ctx.image.huffman_data;
        ASSERT_TRUE(setup_frame(back));
        ASSERT_TRUE(decode_jpeg_scans(back)) << back.report.message;
        // The encoder's own output must not draw a warning, such as one for inefficient coding or
        // padding bits.
        EXPECT_EQ(back.report.level, Level::none) << back.report.message;
        for (int z = 0; z < 64; ++z)
            EXPECT_EQ(back.image.coefficients[0].planes[z], planes[z]) << "position " << z;
    }
}

}  // namespace
