// JPEGs without any DHT segment decode and code again with the typical tables
// of T.81 Annex K as numbers 0 and 1.
#include <gtest/gtest.h>

#include <string>

#include "codec/codec_context.h"
#include "huffman.h"
#include "markers.h"

using namespace tessary;
using huffman_test::BitString;
using huffman_test::Bytes;
using huffman_test::DC;
using huffman_test::FlatTable;
using huffman_test::scan;

namespace {

const FlatTable AC{1, 0, 5, {0x00, 0x01}};

class TablesWithoutDht : public testing::Test {
protected:
    CodecContext ctx;
    ImageState& image = ctx.image;
    bool encode() { return huffman_test::encode(ctx); }
};

// A JPEG without any DHT segment codes with the typical tables as numbers 0
// and 1; it names no other table, and a JPEG with a DHT gets nothing extra.
TEST_F(TablesWithoutDht, TheTypicalOnesStandInAsNumbersZeroAndOne) {
    BitString bits;
    // K.3: DC size 0 is "00"; K.5: end of block is "1010".
    bits.put(0b001010, 6);
    bits.pad();
    const Bytes frame = huffman_test::gray_frame(0xC0, 8, 8);
    ASSERT_TRUE(
        huffman_test::decode(ctx, markers::concat({frame, scan()}), bits.bytes()))
        << ctx.report.message;
    EXPECT_EQ(ctx.report.level, Level::none) << ctx.report.message;
    EXPECT_TRUE(image.standard_huffman_tables);
    ASSERT_TRUE(encode());
    EXPECT_EQ(image.huffman_data, bits.bytes());

    EXPECT_FALSE(
        huffman_test::decode(ctx, markers::concat({frame, markers::scan_header({{1, 0x22}})}), bits.bytes()));
    EXPECT_EQ(std::string(ctx.report.message), "huffman table missing in scan0");

    const Bytes with_dht =
        markers::concat({frame, DC.segment(), AC.segment(), scan()});
    BitString coded;
    coded.symbol(DC, 0);
    coded.symbol(AC, 0x00);
    coded.pad();
    ASSERT_TRUE(huffman_test::decode(ctx, with_dht, coded.bytes()));
    EXPECT_FALSE(image.standard_huffman_tables);
}

}  // namespace
