// Header compaction, its restoration and the meta-info filter, on headers
// built byte by byte and on real JPEG headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "container.h"
#include "codec/codec_context.h"
#include "format/container.h"
#include "format/segments.h"
#include "jpeg/standard_huffman_tables.h"
#include "test_support.h"

namespace {

using test_support::Bytes;
using tessary::STANDARD_HUFFMAN_TABLES;

// The length field counts its own two bytes and the payload but not the marker, so a 65-byte
// payload gives 67 in s[2] and s[3] and 69 bytes in all.
Bytes segment(std::uint8_t type, const Bytes& payload) {
    const std::size_t length = payload.size() + 2;
    Bytes s(payload.size() + 4);
    s[0] = 0xFF;
    s[1] = type;
    s[2] = static_cast<std::uint8_t>(length >> 8);
    s[3] = static_cast<std::uint8_t>(length);
    std::copy(payload.begin(), payload.end(), s.begin() + 4);
    return s;
}

// Returns the table without a class/identifier byte: 16 counts, then the values. huffman_table
// puts that byte in front.
Bytes standard_table(int t) {
    const auto& table = STANDARD_HUFFMAN_TABLES[t];
    return Bytes(table.bytes, table.bytes + table.size);
}

// Class/identifier byte, then the 16 counts and the values.
Bytes huffman_table(std::uint8_t class_id, const Bytes& table) {
    Bytes b(table.size() + 1, class_id);
    std::copy(table.begin(), table.end(), b.begin() + 1);
    return b;
}

// The form compact_header is expected to give a standard table. It is exactly as long as the
// original, so the segment's length field stays true and no later byte moves.
Bytes compacted_table(std::uint8_t class_id, int t) {
    Bytes b(1 + STANDARD_HUFFMAN_TABLES[t].size, 0);
    b[0] = class_id;
    // Takes the place of the count of one-bit codes. It is the number of values (the size less 16
    // counts) lowered by the table number, so it ties the number in the next byte to a table of
    // the right size.
    b[1] = static_cast<std::uint8_t>(STANDARD_HUFFMAN_TABLES[t].size - t - 16);
    b[2] = static_cast<std::uint8_t>(t);
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class HeaderCompaction : public ::testing::Test {
protected:
    tessary::CodecContext ctx;  // for the failure report

    // Compacts `header`, expects `compacted`, restores and expects `header` again.
    void expect_round_trip(const Bytes& header, const Bytes& compacted) {
        // Working on a copy keeps `header` intact for the last comparison. A failed ASSERT_TRUE
        // leaves only this helper, so a caller's loop still goes on to its next case.
        Bytes h = header;
        tessary::compact_header(h);
        EXPECT_EQ(h, compacted);
        ASSERT_TRUE(tessary::restore_header(ctx.report, h)) << ctx.report.message;
        EXPECT_EQ(h, header);
    }
    void expect_damaged(const Bytes& header) {
        Bytes h = header;
        // One test sends many headers through the same report. Clearing it makes sure the level,
        // code and message below come from this call.
        ctx.report.clear();
        EXPECT_FALSE(tessary::restore_header(ctx.report, h));
        EXPECT_EQ(ctx.report.level, tessary::Level::fatal);
        EXPECT_EQ(ctx.report.code, tessary::ErrorCode::corrupt_tsy);
        EXPECT_STREQ(ctx.report.message, tessary::message_text(tessary::Message::corrupt_tsy_data));
        // Only the size is compared: a refused header has to keep its length, but nothing is
        // expected of its contents.
        EXPECT_EQ(h.size(), header.size());
    }
};

TEST_F(HeaderCompaction, EachStandardTableBecomesItsCodeByteNumberAndZerosUnderAnyClass) {
    for (int t = 0; t < 4; ++t) {
        // The table is recognised by its counts and values alone, so even a pairing such as class
        // 1, identifier 3 (0x13) must compact and keep its class byte.
        for (std::uint8_t class_id : {0x00, 0x01, 0x10, 0x11, 0x13}) {
            SCOPED_TRACE(testing::Message() << "table " << t << " class/id " << int(class_id));
            const Bytes header = segment(0xC4, huffman_table(class_id, standard_table(t)));
            expect_round_trip(header, segment(0xC4, compacted_table(class_id, t)));
        }
    }
}

TEST_F(HeaderCompaction, TablesOfOneSegmentAreWalkedPastAnUnknownTable) {
    Bytes custom = standard_table(2);
    // Indexes 0 to 15 are the counts, so 16 and 17 are the first two values. Comparing counts
    // alone would mistake this for table 2, yet the counts still give the length needed to step
    // over it.
    std::swap(custom[16], custom[17]);  // same counts, different values
    const Bytes header = segment(0xC4, concat({huffman_table(0x13, standard_table(3)), huffman_table(0x00, custom),
                                               huffman_table(0x11, standard_table(0)),
                                               huffman_table(0x02, standard_table(1))}));
    const Bytes compacted = segment(0xC4, concat({compacted_table(0x13, 3), huffman_table(0x00, custom),
                                                  compacted_table(0x11, 0), compacted_table(0x02, 1)}));
    expect_round_trip(header, compacted);
}

TEST_F(HeaderCompaction, EightBitQuantTablesBecomeDifferencesAndSixteenBitOnesStay) {
    // The high four bits are the precision. 0x00 and 0x02 announce 64 one-byte entries (65 bytes
    // with this byte), 0x11 announces 64 two-byte entries (129 bytes). `second` is found only if
    // the walk steps over `wide` by the longer size.
    Bytes first = {0x00}, wide = {0x11}, second = {0x02};
    for (int i = 0; i < 64; ++i) {
        first.push_back(static_cast<std::uint8_t>(3 + 7 * i));  // wraps past 255
        wide.push_back(static_cast<std::uint8_t>(i));
        wide.push_back(static_cast<std::uint8_t>(200 - i));
        second.push_back(static_cast<std::uint8_t>(i % 5 == 0 ? 250 : 16));
    }
    Bytes first_deltas = first, second_deltas = second;
    // Index 0 is the precision byte and index 1 the first entry, which stays as it is. Differences
    // are taken between original neighbours, modulo 256: entries 36 and 37 of `first` are 255 and
    // 6 (262 wrapped), and 6 - 255 gives 7 like every other step.
    for (int i = 2; i <= 64; ++i) {
        first_deltas[i] = static_cast<std::uint8_t>(first[i] - first[i - 1]);
        second_deltas[i] = static_cast<std::uint8_t>(second[i] - second[i - 1]);
    }
    // The segment after the DQT looks like a table too, and must not be touched.
    const Bytes after = segment(0xFE, first);
    const Bytes header = concat({segment(0xDB, concat({first, wide, second})), after});
    const Bytes compacted = concat({segment(0xDB, concat({first_deltas, wide, second_deltas})), after});
    expect_round_trip(header, compacted);
}

TEST_F(HeaderCompaction, OtherSegmentsAreLeftAlone) {
    // The comment segment holds a complete standard table, so it would be compacted if the walk
    // looked at contents without checking the segment type.
    const Bytes header = concat({segment(0xFE, huffman_table(0x00, standard_table(2))),
                                 segment(0xE1, Bytes(70, 0x05)), segment(0xDD, {0x00, 0x02})});
    // Passing the header as its own compacted form demands that both directions change nothing.
    expect_round_trip(header, header);
}

// The four tables of a JPEG made with the standard tables all compact.
TEST_F(HeaderCompaction, StandardTablesOfARealJpegAreAllFound) {
    for (const std::string& path : {test_support::vectors_dir() + "/baseline_420_q75.jpg",
                                    test_support::fixtures_dir() + "/jpeg/baseline_420_q75.jpg"}) {
        Bytes jpeg;
        try {
            jpeg = test_support::read_file(path);
        } catch (const std::exception&) {
            continue;  // that folder is missing
        }
        SCOPED_TRACE(path);
        Bytes header;
        for (const Bytes& s : test_support::split_jpeg_segments(jpeg).segments) header.insert(header.end(), s.begin(), s.end());
        // Compaction keeps every offset, so the walk below can take segment lengths from `header`
        // and read the code bytes at the same positions in `h`.
        Bytes h = header;
        tessary::compact_header(h);
        int compacted = 0;
        for (std::size_t p = 0; p < header.size(); p += 2 + ((header[p + 2] << 8) | header[p + 3])) {
            if (header[p + 1] != 0xC4) continue;
            // Marker, length and class byte take five bytes, so q starts at the first table's
            // first count. The bound is the segment's end: p plus the marker's 2 bytes plus the
            // length.
            for (std::size_t q = p + 5; q < p + 2 + ((header[p + 2] << 8) | header[p + 3]);) {
                const int t = h[q + 1];
                // A prefix code has at most two codes of one bit, so a larger value here can't be
                // a real count and marks a compacted table.
                EXPECT_GT(h[q], 2) << "table at " << q;
                EXPECT_EQ(h[q], STANDARD_HUFFMAN_TABLES[t].size - t - 16);
                compacted += 1;
                // Skips the counts and values plus the class byte of the next table.
                q += STANDARD_HUFFMAN_TABLES[t].size + 1;
            }
        }
        EXPECT_EQ(compacted, 4);
        ASSERT_TRUE(tessary::restore_header(ctx.report, h));
        EXPECT_EQ(h, header);
    }
}

TEST_F(HeaderCompaction, DamagedHeadersAreRefusedWithoutLeavingTheBuffer) {
    const Bytes compacted_ac = segment(0xC4, compacted_table(0x10, 2));
    Bytes number_four = compacted_ac;
    // Index 6 is the table number, after four bytes of marker and length, the class byte and the
    // code byte. Valid numbers are 0 to 3, so 4 is the first one past the end.
    number_four[6] = 4;
    Bytes number_max = compacted_ac;
    number_max[6] = 0xFF;
    Bytes cut_table = compacted_ac;  // the segment claims less than the table needs
    // A length of 58 plus the marker is exactly 60 bytes, so the segment itself fits the header
    // and only the table inside overruns it.
    cut_table.resize(60);
    cut_table[2] = 0;
    cut_table[3] = 58;
    // The first byte, 1, announces an 8-bit table of 65 bytes where 40 are present. The next case
    // needs 129 bytes and has 101; the one after has a complete table followed by three bytes of a
    // second.
    const Bytes dqt_cut = segment(0xDB, Bytes(40, 1));
    const Bytes dqt16_cut = segment(0xDB, concat({Bytes{0x10}, Bytes(100, 1)}));
    const Bytes dqt_second_cut = segment(0xDB, concat({Bytes(65, 0), Bytes{0x01, 2, 3}}));
    // A valid segment in front moves the fault to the second one, so the checks have to hold at
    // every step of the walk and not just at the start.
    const Bytes good = segment(0xDD, {0, 4});
    const Bytes cases[] = {
        {0xFF},                                 // no room for a length field
        {0xFF, 0xD8, 0x00},                     // length field cut off
        concat({good, {0xFF, 0xFE, 0x00, 0x01}}),  // length below 2
        {0xFF, 0xFE, 0x00, 0x00},               // length 0 would never advance
        concat({good, {0xFF, 0xE0, 0x00, 0x10, 1, 2, 3}}),  // runs past the end
        number_four, number_max, cut_table, dqt_cut, dqt16_cut, dqt_second_cut,
    };
    for (const Bytes& header : cases) {
        SCOPED_TRACE(testing::Message() << "case of " << header.size() << " bytes");
        expect_damaged(header);
    }
}

TEST_F(HeaderCompaction, AnEmptyHeaderRestoresToNothing) {
    // No segments at all is a valid header, unlike the single byte 0xFF in the damaged cases.
    Bytes h;
    EXPECT_TRUE(tessary::restore_header(ctx.report, h));
    EXPECT_TRUE(h.empty());
}

// Random bytes, some behind plausible DHT/DQT segment starts: restoration
// either refuses or succeeds, and never steps outside the buffer.
TEST_F(HeaderCompaction, RandomHeadersNeverLeaveTheBuffer) {
    // The fixed seed gives the same headers on every run, so a failing round can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        Bytes header(random() % 300);
        // About one byte in seven is forced into 0 to 3, which makes small length bytes, table
        // numbers and identifiers more frequent than uniform bytes would.
        for (auto& b : header) b = static_cast<std::uint8_t>(random() % 7 == 0 ? random() % 4 : random());
        if (header.size() >= 4 && round % 2 == 0) {
            header[0] = 0xFF;
            header[1] = round % 4 == 0 ? 0xC4 : 0xDB;
            // The segment ends with the buffer or one or two bytes before it: 100 bytes give a
            // length of 98, 97 or 96. The smallest header, 4 bytes, gives 0 to 2, so the
            // subtraction can't wrap.
            const std::size_t length = header.size() - 2 - random() % 3;
            header[2] = static_cast<std::uint8_t>(length >> 8);
            header[3] = static_cast<std::uint8_t>(length);
        }
        Bytes h = header;
        ctx.report.clear();
        const bool ok = tessary::restore_header(ctx.report, h);
        EXPECT_EQ(h.size(), header.size());
        // The return value and the report must agree: success leaves the level at none, and
        // refusal sets it.
        EXPECT_EQ(ok, ctx.report.level == tessary::Level::none);
        // The filter gets the original bytes again, not what restoration left behind. It may
        // shorten the header but never lengthen it.
        h = header;
        ctx.report.clear();
        const bool kept = tessary::discard_meta_info(ctx.report, h);
        EXPECT_LE(h.size(), header.size());
        EXPECT_EQ(kept, ctx.report.level == tessary::Level::none);
    }
}

TEST_F(HeaderCompaction, DiscardMetaInfoKeepsOnlyFrameTablesAndScans) {
    const Bytes dqt = segment(0xDB, concat({Bytes{0x00}, Bytes(64, 9)}));
    const Bytes sof0 = segment(0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    const Bytes sof1 = segment(0xC1, {8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    const Bytes sof2 = segment(0xC2, {8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    const Bytes dht = segment(0xC4, huffman_table(0x00, standard_table(0)));
    const Bytes dri = segment(0xDD, {0, 1});
    const Bytes sos = segment(0xDA, {1, 1, 0, 0, 63, 0});
    const Bytes app0 = segment(0xE0, {'J', 'F', 'I', 'F', 0});
    const Bytes app1 = segment(0xE1, Bytes(30, 0xC4));
    const Bytes app14 = segment(0xEE, {'A', 'd', 'o', 'b', 'e'});
    const Bytes com = segment(0xFE, {'h', 'i'});
    const Bytes other = segment(0xF0, {1});
    // Dropped segments stand before, between and after the kept ones. The comment behind the SOS
    // checks that the walk doesn't stop at the scan header.
    Bytes h = concat({app0, app1, dqt, com, sof0, sof1, sof2, app14, dht, other, dri, sos, com});
    ASSERT_TRUE(tessary::discard_meta_info(ctx.report, h));
    EXPECT_EQ(h, concat({dqt, sof0, sof1, sof2, dht, dri, sos}));
}

TEST_F(HeaderCompaction, DiscardMetaInfoRefusesALyingLength) {
    // The second segment claims 0x0100 = 256 bytes while three remain after its marker. Its type
    // is one the filter keeps, and the segment before it is one it drops.
    Bytes h = concat({segment(0xE0, {1, 2}), {0xFF, 0xDB, 0x01, 0x00, 0}});
    EXPECT_FALSE(tessary::discard_meta_info(ctx.report, h));
    EXPECT_STREQ(ctx.report.message, tessary::message_text(tessary::Message::corrupt_tsy_data));
}

}  // namespace
