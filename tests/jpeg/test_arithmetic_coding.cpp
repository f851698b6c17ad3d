// Arithmetic-coded JPEGs: the probability table, the QM coder on its own, the
// DAC segment, conditioning other than the defaults (checked against djpeg
// where it is installed), and damaged or unreproducible files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/jpeg_reader.h"
#include "jpeg/jpeg_writer.h"
#include "jpeg/marker_segments.h"
#include "jpeg/qe_table.h"
#include "jpeg/qm_coder.h"
#include "markers.h"
#include "streams/reader.h"
#include "streams/writer.h"
#include "tessary/tessary.h"
#include "test_support.h"

using namespace tessary;
using markers::Bytes;

namespace {

// Tests arithmetic coding from the bottom up: the state table against a reference listing, the
// coder on random decisions, the parsing of DAC segments, and then whole files. The file tests
// mostly derive new JPEGs from fixtures by decoding the coefficients, editing the image state and
// coding it again, or by editing bytes directly. The result goes through the public compress and
// decompress calls and must either be refused or come back byte for byte. Where djpeg is
// available, its picture of the recoded file is also compared with that of the source.
Bytes fixture(const std::string& name) {
    return test_support::read_file(test_support::fixtures_dir() + "/jpeg/" + name);
}

// --- the table -------------------------------------------------------------

TEST(QeTable, IsTableD2OfT81) {
    std::ifstream in(test_support::fixtures_dir() + "/t81_table_d2.tsv");
    ASSERT_TRUE(in) << "t81_table_d2.tsv missing";
    std::string line;
    std::getline(in, line);  // column names
    int rows = 0;
    for (; std::getline(in, line); ++rows) {
        std::istringstream fields(line);
        int index = 0, next_lps = 0, next_mps = 0, switch_mps = 0;
        std::string qe;
        fields >> index >> qe >> next_lps >> next_mps >> switch_mps;
        // Rows must be numbered 0, 1, 2 and so on without a gap; the next check keeps the index
        // inside QE_TABLE before it is used.
        ASSERT_EQ(index, rows);
        ASSERT_LT(index, QE_STATE_COUNT);
        SCOPED_TRACE(index);
        // The listing gives Qe in hexadecimal, hence base 16.
        EXPECT_EQ(QE_TABLE[index].qe, std::stoi(qe, nullptr, 16));
        EXPECT_EQ(QE_TABLE[index].next_lps, next_lps);
        EXPECT_EQ(QE_TABLE[index].next_mps, next_mps);
        EXPECT_EQ(QE_TABLE[index].switch_mps, switch_mps);
    }
    // The loop passes on a listing that ends early; this count does not.
    EXPECT_EQ(rows, QE_STATE_COUNT);
}

// --- the coder alone ---------------------------------------------------------

struct Decision {
    int bin;  // -1: the fixed estimate
    int bit;
};

// Decisions in eight bins, each 1 with its own probability: `p_one[bin]` in 1/1000.
std::vector<Decision> random_decisions(unsigned seed, int count, const int (&p_one)[8], bool with_fixed) {
    std::mt19937 random(seed);
    std::vector<Decision> out;
    for (int i = 0; i < count; ++i) {
        // About one decision in five takes the fixed estimate when allowed. Without `with_fixed`
        // the first draw is not made at all, so the same seed gives another sequence.
        const int bin = with_fixed && random() % 5 == 0 ? -1 : static_cast<int>(random() % 8);
        const int p = bin < 0 ? 500 : p_one[bin];
        // The draw is 0 to 999, so p = 0 gives no ones, p = 1000 gives nothing else, and p = 1
        // gives about one in a thousand.
        out.push_back({bin, static_cast<int>(random() % 1000) < p ? 1 : 0});
    }
    return out;
}

Bytes encode(const std::vector<Decision>& decisions) {
    Bytes out{0xAB};  // a byte of an earlier interval, which the flush must leave alone
    QmEncoder encoder(out);
    encoder.start();
    // One state byte per bin, from zero. decode() starts its bins the same way, since both sides
    // must go through the same states.
    std::uint8_t bins[8] = {};
    for (const Decision& d : decisions) {
        if (d.bin < 0)
            encoder.fixed_bit(d.bit);
        else
            encoder.bit(bins[d.bin], d.bit);
    }
    // The data is complete only after finish(), which writes out what the coder still holds.
    encoder.finish();
    return Bytes(out.begin() + 1, out.end());
}

// Only the `bin` of each decision is used: the data does not say which bin comes next, so the
// caller has to supply the same sequence as the encoder.
std::vector<int> decode(const Bytes& data, const std::vector<Decision>& decisions) {
    QmDecoder decoder;
    decoder.start(data.data(), data.size());
    std::uint8_t bins[8] = {};
    std::vector<int> bits;
    for (const Decision& d : decisions)
        bits.push_back(d.bin < 0 ? decoder.fixed_bit() : decoder.bit(bins[d.bin]));
    return bits;
}

TEST(QmCoder, DecodesWhatItEncodedAlsoWithZerosAfterIt) {
    struct Case {
        const char* name;
        int count;
        int p_one[8];
        bool with_fixed;
    };
    // In "fixed only" about four in five decisions still go to the bins, where they are all 0; the
    // fixed ones are the only ones that vary.
    const Case cases[] = {
        {"even", 5000, {500, 500, 500, 500, 500, 500, 500, 500}, true},
        {"skewed", 20000, {10, 990, 50, 950, 200, 800, 1, 999}, true},
        {"nearly always 0", 50000, {1, 1, 1, 1, 1, 1, 1, 1}, false},
        {"always 0", 3000, {0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"one decision", 1, {0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"always 1", 3000, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, false},
        {"fixed only", 2000, {0, 0, 0, 0, 0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decisions = random_decisions(17, c.count, c.p_one, c.with_fixed);
        const Bytes data = encode(decisions);
        // Final zeros can be dropped because the decoder reads on as if zeros followed the end of
        // its data. The padded run below supplies eight of them explicitly and must decode the
        // same.
        EXPECT_TRUE(data.empty() || data.back() != 0) << "final zero bytes are left out";
        std::vector<int> expected;
        for (const Decision& d : decisions) expected.push_back(d.bit);
        EXPECT_EQ(decode(data, decisions), expected);
        Bytes padded = data;
        padded.insert(padded.end(), 8, 0);
        EXPECT_EQ(decode(padded, decisions), expected);
    }
}

// A run of likely decisions right after the start leaves no byte at all.
TEST(QmCoder, OneLikelyDecisionCodesToNothing) {
    Bytes out;
    QmEncoder encoder(out);
    encoder.start();
    std::uint8_t bin = 0;
    encoder.bit(bin, 0);
    encoder.finish();
    EXPECT_TRUE(out.empty());
}

// --- the DAC segment ---------------------------------------------------------

class Conditioning : public ::testing::Test {
protected:
    void SetUp() override {
        markers::reset_state(ctx);
        // 0xC9 is SOF9, the sequential arithmetic-coded frame. It is interpreted first so that
        // each test applies its DAC segment to an arithmetic-coded image.
        const Bytes frame = markers::frame_header(0xC9, 16, 16, {{1, 0x11, 0}});
        ASSERT_TRUE(
            interpret_segment(ctx.image, ctx.report, frame[1], static_cast<int>(frame.size()), frame.data()));
    }
    // Wraps the payload as a DAC segment; byte 1 of a segment is its marker code.
    bool apply(const Bytes& payload) {
        const Bytes seg = markers::segment(0xCC, payload);
        return interpret_segment(ctx.image, ctx.report, seg[1], static_cast<int>(seg.size()), seg.data());
    }
    // GoogleTest builds a new fixture object for each test, so conditioning set by one test does
    // not reach the next.
    CodecContext ctx;
};

TEST_F(Conditioning, TakesEachTablesValues) {
    EXPECT_TRUE(ctx.image.arithmetic);
    // Bytes come in pairs. The first holds the class (0 for DC, 1 for AC) in its high four bits
    // and the table in its low four. A DC value holds the upper bound in its high four bits and
    // the lower in its low four: 0x20 means lower 0, upper 2. An AC value is Kx itself, so 0x12,
    // 63 sets table 2 to 63.
    ASSERT_TRUE(apply({0x00, 0x20, 0x03, 0xFF, 0x11, 1, 0x12, 63}));
    const ArithmeticConditioning& c = ctx.image.conditioning;
    EXPECT_EQ(c.dc_lower[0], 0);
    EXPECT_EQ(c.dc_upper[0], 2);
    EXPECT_EQ(c.dc_lower[3], 15);
    EXPECT_EQ(c.dc_upper[3], 15);
    EXPECT_EQ(c.dc_lower[1], 0);  // the defaults where the segment names no value
    EXPECT_EQ(c.dc_upper[1], 1);
    EXPECT_EQ(c.ac_kx[1], 1);
    EXPECT_EQ(c.ac_kx[2], 63);
    EXPECT_EQ(c.ac_kx[0], 5);
    EXPECT_EQ(ctx.report.level, Level::none);
}

TEST_F(Conditioning, RefusesValuesOutsideTheirRanges) {
    struct Case {
        const char* name;
        Bytes payload;
        const char* message;
    };
    // Most cases sit just past a limit: 0x12 means lower 2 and upper 1, Kx may be 1 to 63, the
    // class 0 or 1, and the table 0 to 3.
    const Case cases[] = {
        {"odd length", {0x00, 0x10, 0x01}, "size mismatch in dac marker"},
        {"lower above upper", {0x00, 0x12}, "conditioning value out of range in dac marker"},
        {"kx 0", {0x10, 0}, "conditioning value out of range in dac marker"},
        {"kx 64", {0x10, 64}, "conditioning value out of range in dac marker"},
        {"class 2", {0x20, 5}, "table number mismatch in dac marker"},
        {"table 4", {0x04, 0x10}, "table number mismatch in dac marker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(apply(c.payload));
        EXPECT_EQ(ctx.report.level, Level::fatal);
        EXPECT_EQ(std::string(ctx.report.message), c.message);
        // Cleared so that the next case is judged by its own level and message.
        ctx.report.clear();
    }
}

// --- whole files -------------------------------------------------------------

// Reads and decodes a JPEG, lets `change` edit the image, codes it again and
// merges it. @return the new JPEG, empty when a step failed.
template <class Change>
Bytes recode(const Bytes& jpeg, Change change) {
    CodecContext ctx;
    ctx.limits = Limits::defaults();
    ctx.input_reader = std::make_unique<Reader>(jpeg);
    std::uint8_t soi[2];
    // The two SOI bytes are consumed here, before read_jpeg takes over the reader.
    ctx.input_reader->read_bytes(soi, 2);
    ctx.output_writer = std::make_unique<Writer>();
    if (!read_jpeg(ctx) || !decode_jpeg_scans(ctx)) return {};
    // The edit happens between decoding and encoding: the coefficients are already read with the
    // old header, and the new file is written from the changed one.
    change(ctx.image);
    if (!encode_jpeg_scans(ctx) || !merge_jpeg(ctx)) return {};
    return ctx.output_writer->view();
}

// The header with its DAC segments replaced by one, before the first scan.
Bytes with_conditioning(const Bytes& header, const Bytes& payload) {
    Bytes out;
    bool placed = false;
    for (const Bytes& seg : markers::segments_of(header)) {
        // Existing DAC segments are dropped so that none of them overrides the new values.
        if (seg[1] == 0xCC) continue;
        // One DAC before the first SOS is enough, as conditioning stays in force for later scans
        // until another DAC changes it.
        if (seg[1] == 0xDA && !placed) {
            const Bytes dac = markers::segment(0xCC, payload);
            out.insert(out.end(), dac.begin(), dac.end());
            placed = true;
        }
        out.insert(out.end(), seg.begin(), seg.end());
    }
    return out;
}

// `restored` stays empty when compression refused the file.
struct Coded {
    tessary::Result result;
    Bytes restored;
};

// A refusal is handed to the caller to judge, but a file that compresses and then fails to
// decompress is a test failure here. EXPECT is used because ASSERT cannot return from a function
// with a result.
Coded compress_and_back(const Bytes& jpeg) {
    Coded coded;
    Bytes tsy;
    coded.result = tessary::compress(jpeg.data(), jpeg.size(), tsy);
    if (coded.result.ok()) {
        const tessary::Result back = tessary::decompress(tsy.data(), tsy.size(), coded.restored);
        EXPECT_TRUE(back.ok()) << back.message;
    }
    return coded;
}

bool have_djpeg() { return std::system("command -v djpeg >/dev/null 2>&1") == 0; }

// Returns no bytes when djpeg fails. Both files in `dir` are overwritten by each call, so the
// picture is read back at once.
Bytes djpeg(const Bytes& jpeg, const std::string& dir) {
    test_support::write_file(dir + "/in.jpg", jpeg);
    const std::string command = "djpeg -pnm -outfile '" + dir + "/out.pnm' '" + dir + "/in.jpg' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return test_support::read_file(dir + "/out.pnm");
}

// Files coded with other bounds and Kx than cjpeg's: the same coefficients
// decode (djpeg as the reference) to the same picture, and come back exactly.
TEST(ArithmeticFiles, OtherConditioningCodesTheSameCoefficients) {
    const std::string dir = test_support::make_temp_dir("arith_conditioning");
    // Each payload sets DC tables 0 and 1 and AC tables 0 and 1, in that order.
    const Bytes conditionings[] = {
        {0x00, 0x00, 0x01, 0x00, 0x10, 1, 0x11, 1},    // L = U = 0, Kx = 1
        {0x00, 0x51, 0x01, 0x51, 0x10, 20, 0x11, 20},  // L = 1, U = 5
        {0x00, 0xFF, 0x01, 0xF0, 0x10, 63, 0x11, 63},  // the widest
    };
    for (const char* name : {"arith_sequential.jpg", "arith_prog_restart.jpg", "arith_gray.jpg"}) {
        const Bytes jpeg = fixture(name);
        for (const Bytes& payload : conditionings) {
            SCOPED_TRACE(std::string(name) + " with DAC value " + std::to_string(payload[1]));
            const Bytes recoded = recode(jpeg, [&](ImageState& image) {
                image.header_data = with_conditioning(image.header_data, payload);
            });
            ASSERT_FALSE(recoded.empty());
            EXPECT_NE(recoded, jpeg);
            const Coded coded = compress_and_back(recoded);
            ASSERT_TRUE(coded.result.ok()) << coded.result.message;
            EXPECT_EQ(coded.restored, recoded);
            // Without djpeg the exact round trip above is still checked.
            if (!have_djpeg()) continue;
            const Bytes picture = djpeg(jpeg, dir);
            // Must not be empty, or two failed djpeg runs would compare as equal pictures.
            ASSERT_FALSE(picture.empty());
            EXPECT_EQ(djpeg(recoded, dir), picture) << "djpeg decodes another picture";
        }
    }
}

// The header of a Huffman-coded JPEG made arithmetic-coded: its frame marker
// changed to SOF9 or SOF10, its DHT segments left out.
Bytes arithmetic_header(const Bytes& header) {
    Bytes out;
    // Taken by value because the marker byte is edited below.
    for (Bytes seg : markers::segments_of(header)) {
        if (seg[1] == 0xC4) continue;
        // Baseline (0xC0) and extended sequential (0xC1) both become SOF9, progressive (0xC2)
        // becomes SOF10. The DHT segments (0xC4) go because arithmetic coding uses no Huffman
        // tables.
        if (seg[1] == 0xC0 || seg[1] == 0xC1) seg[1] = 0xC9;
        if (seg[1] == 0xC2) seg[1] = 0xCA;
        out.insert(out.end(), seg.begin(), seg.end());
    }
    return out;
}

// Huffman-coded files, large values, refinement scans, restarts and odd
// sampling among them, coded arithmetically from the same coefficients:
// djpeg decodes the same picture, and they come back exactly.
TEST(ArithmeticFiles, HuffmanFilesCodedArithmeticallyDecodeTheSame) {
    const std::string dir = test_support::make_temp_dir("arith_from_huffman");
    for (const char* name : {"noise_q100.jpg", "prog_noise_q95.jpg", "baseline_mixed_sampling.jpg",
                             "large_prog_restart.jpg", "cmyk_progressive.jpg", "odd_1x1_gray.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes jpeg = fixture(name);
        const Bytes recoded = recode(jpeg, [](ImageState& image) {
            // Header and flag have to change together: the header goes into the new file, while
            // the flag was set from the old, Huffman-coded frame.
            image.header_data = arithmetic_header(image.header_data);
            image.arithmetic = true;
        });
        ASSERT_FALSE(recoded.empty());
        const Coded coded = compress_and_back(recoded);
        ASSERT_TRUE(coded.result.ok()) << coded.result.message;
        EXPECT_EQ(coded.restored, recoded);
        if (!have_djpeg()) continue;
        const Bytes picture = djpeg(jpeg, dir);
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(djpeg(recoded, dir), picture) << "djpeg decodes another picture";
    }
}

// Offsets of the first scan's data and of the EOI marker.
std::size_t first_scan_data(const Bytes& jpeg) {
    // `i` stands on the 0xFF of a marker, from just after SOI. The length field counts its own two
    // bytes but not the marker, so an SOS at 600 with length 12 has its data at 600 + 2 + 12 =
    // 614. Without an SOS the file size is returned, which the damage test checks for.
    for (std::size_t i = 2; i + 3 < jpeg.size();) {
        const std::size_t length = std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        if (jpeg[i + 1] == 0xDA) return i + 2 + length;
        i += 2 + length;
    }
    return jpeg.size();
}

// Every cut of the data (EOI put back) and every damaged byte of it is either
// refused or restored exactly; none may crash or run away.
TEST(ArithmeticFiles, CutOrDamagedDataIsRefusedOrComesBackExactly) {
    int accepted = 0, refused = 0;
    for (const char* name : {"arith_progressive.jpg", "arith_restart.jpg", "arith_cmyk_progressive.jpg"}) {
        const Bytes jpeg = fixture(name);
        const std::size_t data = first_scan_data(jpeg);
        ASSERT_LT(data, jpeg.size());
        // Stops before the two EOI bytes. In files with several scans the range also covers the
        // headers between them.
        for (std::size_t at = data; at + 2 < jpeg.size(); ++at) {
            // The first cut, at `data`, leaves the scan with no data at all.
            Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(at));
            cut.push_back(0xFF);
            cut.push_back(0xD9);
            Bytes damaged = jpeg;
            // XOR with a non-zero value changes the byte whatever it was; 0xA5 becomes 0xFF, so
            // new markers can arise too.
            damaged[at] ^= 0x5A;
            for (const Bytes* input : {&cut, &damaged}) {
                const Coded coded = compress_and_back(*input);
                if (!coded.result.ok()) {
                    ++refused;
                    continue;
                }
                ++accepted;
                EXPECT_EQ(coded.restored, *input) << name << " changed at " << at;
            }
        }
    }
    // Both outcomes must occur over the three files, or one half of the check would have tested
    // nothing.
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}

// The JPEG with `count` more RST markers, numbered on, before the marker
// that ends scan `scan` (0-based).
Bytes with_markers_after_scan(const Bytes& jpeg, int scan, int count) {
    std::size_t at = first_scan_data(jpeg);
    int markers = 0;
    // Walks the entropy-coded data byte by byte and jumps over the segments between scans. The
    // caller must name a scan that the file has, since the walk ends at that scan's closing
    // marker.
    for (int s = 0;; ++at) {
        // 0xFF 0x00 is a stuffed data byte, not a marker.
        if (jpeg[at] != 0xFF || jpeg[at + 1] == 0x00) continue;
        // 0xD0 to 0xD7 are the RST markers. They are counted per scan so that the added ones go on
        // with the numbering.
        if ((jpeg[at + 1] & 0xF8) == 0xD0) {
            ++markers;
            ++at;
            continue;
        }
        // Any other marker ends the current scan; `s` counts the scans ended so far.
        if (s++ == scan) break;
        markers = 0;
        while (jpeg[at + 1] != 0xDA) at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
        // Skips the SOS segment to the first data byte, less one for the ++at of the loop.
        at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]) - 1;
    }
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<long>(at));
    for (int i = 0; i < count; ++i) {
        out.push_back(0xFF);
        // RST numbers run modulo 8: after 10 markers the next is 10 & 7 = 2, so 0xD2.
        out.push_back(static_cast<std::uint8_t>(0xD0 + (markers++ & 7)));
    }
    out.insert(out.end(), jpeg.begin() + static_cast<long>(at), jpeg.end());
    return out;
}

// RST markers after a scan's last interval come back, as in Huffman-coded files.
TEST(ArithmeticFiles, MarkersAfterTheLastIntervalComeBack) {
    struct Case {
        const char* name;
        int scan;
        int count;
    };
    // Nine extra markers are more than one full cycle, so the numbering is bound to wrap.
    const Case cases[] = {{"arith_restart.jpg", 0, 2},
                          {"arith_prog_restart.jpg", 0, 1},
                          {"arith_prog_restart.jpg", 3, 9},
                          {"arith_empty_intervals.jpg", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " scan " + std::to_string(c.scan));
        const Bytes jpeg = with_markers_after_scan(fixture(c.name), c.scan, c.count);
        // Makes sure that markers really were added before the round trip is judged.
        ASSERT_GT(jpeg.size(), fixture(c.name).size());
        const Coded coded = compress_and_back(jpeg);
        ASSERT_TRUE(coded.result.ok()) << coded.result.message;
        EXPECT_EQ(coded.restored, jpeg);
    }
}

// Files whose data the coder would write otherwise, and a coefficient beyond
// what 8-bit samples allow.
TEST(ArithmeticFiles, RefusalsNameTheirReason) {
    struct Case {
        const char* name;
        Bytes jpeg;
        const char* message;
    };
    Bytes zero_before_end = fixture("arith_sequential.jpg");
    // Inserted just before the two EOI bytes. The coder leaves out final zeros, so it cannot write
    // this byte again.
    zero_before_end.insert(zero_before_end.end() - 2, 0x00);  // a final zero byte kept
    Bytes marker_missing = fixture("arith_restart.jpg");
    // Searches backwards from before EOI and removes the last RST marker, which leaves one marker
    // too few for the restart interval.
    for (std::size_t i = marker_missing.size() - 2; i-- > 0;)
        if (marker_missing[i] == 0xFF && (marker_missing[i + 1] & 0xF8) == 0xD0) {
            marker_missing.erase(marker_missing.begin() + static_cast<long>(i),
                                 marker_missing.begin() + static_cast<long>(i) + 2);
            break;
        }
    // Changes the DC of the first block of component 0. recode() itself accepts the value, as the
    // assertion below confirms, so the refusal comes from compress().
    const Bytes huge_dc = recode(fixture("arith_gray_progressive.jpg"),
                                 [](ImageState& image) { image.coefficients[0].planes[0][0] = 32000; });
    ASSERT_FALSE(huge_dc.empty());
    const Case cases[] = {
        {"zero byte before the end", zero_before_end,
         "arithmetic-coded data does not code back to the same bytes"},
        {"last RST marker missing", marker_missing, "restart markers do not fit the restart intervals"},
        {"DC beyond 8-bit samples", huge_dc, "value out of range error: cmp0, frq0, val 32000, max 128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Coded coded = compress_and_back(c.jpeg);
        EXPECT_FALSE(coded.result.ok());
        // The exact text is compared, so a file refused for another reason fails the test.
        EXPECT_EQ(coded.result.message, c.message);
    }
}

}  // namespace
