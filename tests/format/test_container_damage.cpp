// Damaged TSY files: each must end with a clear fatal error of that file, or
// (when the damage happens to decode) with some result, and never crash,
// hang or step outside a buffer. Worth running under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "container.h"
#include "codec/codec_context.h"
#include "codec/tsy_steps.h"
#include "format/container.h"
#include "format/container_testing.h"
#include "format/segments.h"
#include "streams/reader.h"
#include "streams/writer.h"
#include "test_support.h"

namespace {

using test_support::Bytes;
using test_support::run_codec;

// The cut test decodes once for each length and the flip test three times for each byte, so the
// time they take climbs steeply with the size of these files.
const char* const GOLDEN_SOURCES[] = {"small_420_com_trailing.jpg", "small_gray_prog_rst.jpg",
                                      "small_444_opt_rst.jpg"};

// run_codec picks the direction from its input, so a JPEG gives a TSY here. A failure is recorded
// with EXPECT because ASSERT can't be used in a function that returns a value.
Bytes compressed(const std::string& name) {
    const auto result = run_codec(test_support::read_file(test_support::golden_dir() + "/" + name));
    EXPECT_TRUE(result.ok) << name << ": " << result.message;
    return result.output;
}

// Either a result or a fatal error with a message of its own.
void expect_clean_outcome(const Bytes& tsy, const std::string& what) {
    const auto result = run_codec(tsy);
    // Damage that still decodes is accepted without looking at the output, which may differ from
    // the original image.
    if (result.ok) return;
    EXPECT_EQ(result.level, 2) << what;
    EXPECT_FALSE(result.message.empty()) << what;
    EXPECT_NE(result.message, "no errormessage specified") << what;
}

using test_support::tsy_with_header;

// Builds the header in the form the reader expects to restore. Tests damage it here, before
// tsy_with_header codes it, so that a chosen field is wrong instead of whatever a damaged coded
// body happens to decode to.
Bytes compacted_header(const std::string& name) {
    Bytes header;
    const Bytes jpeg = test_support::read_file(test_support::golden_dir() + "/" + name);
    for (const Bytes& s : test_support::split_jpeg_segments(jpeg).segments) header.insert(header.end(), s.begin(), s.end());
    tessary::compact_header(header);
    return header;
}

// Offset of the first segment of `type` in a header.
std::size_t find_segment(const Bytes& header, std::uint8_t type) {
    // Four bytes must remain for the marker and length to be read. Each step is the marker's 2
    // bytes plus the length, so payload bytes are never taken for markers.
    for (std::size_t p = 0; p + 4 <= header.size(); p += 2 + ((header[p + 2] << 8) | header[p + 3]))
        if (header[p + 1] == type) return p;
    // Marks the test as failed but lets it go on, so the caller carries on with offset 0.
    ADD_FAILURE() << "no segment FF " << std::hex << int(type);
    return 0;
}

TEST(DamagedTsy, CutShortAtEveryLength) {
    for (const char* name : GOLDEN_SOURCES) {
        const Bytes tsy = compressed(name);
        // Cuts start at 2 so that the two magic bytes stay and the input is still taken for a TSY.
        for (std::size_t n = 2; n < tsy.size(); ++n)
            expect_clean_outcome(Bytes(tsy.begin(), tsy.begin() + static_cast<long>(n)),
                                 std::string(name) + " cut at " + std::to_string(n));
        // With the magic alone there is no code byte to read, so this cut has one exact message.
        EXPECT_EQ(run_codec(Bytes(tsy.begin(), tsy.begin() + 2)).message, "unexpected end of data encountered");
    }
}

TEST(DamagedTsy, BytesFlippedAtManyPositions) {
    for (const char* name : GOLDEN_SOURCES) {
        const Bytes tsy = compressed(name);
        for (std::size_t p = 2; p < tsy.size(); ++p) {
            // The masks change the lowest bit, bit 6 and the whole byte. The version byte 25, for
            // instance, becomes 24, 89 and 230.
            for (std::uint8_t mask : {0x01, 0x40, 0xFF}) {
                Bytes damaged = tsy;
                damaged[p] ^= mask;
                expect_clean_outcome(damaged, std::string(name) + " flipped at " + std::to_string(p));
            }
        }
    }
}

// The vectors cover more kinds of image (progressive, four components, 16-bit
// tables, restart intervals); about 80 flips and cuts per file.
TEST(DamagedTsy, VectorsFlippedAndCut) {
    const auto files = test_support::list_files(test_support::vectors_dir(), ".tsy");
    // Without this the loop would run over nothing and the test would pass unnoticed.
    if (files.empty()) FAIL() << "no conformance vectors in " << test_support::vectors_dir();
    for (const std::string& path : files) {
        const Bytes tsy = test_support::read_file(path);
        // A file under 80 bytes would give a step of 0 and a loop that never advances, hence the
        // minimum of 1. A file of 4000 bytes gives a step of 50.
        const std::size_t step = std::max<std::size_t>(1, tsy.size() / 80);
        for (std::size_t p = 2; p < tsy.size(); p += step) {
            Bytes damaged = tsy;
            // The flipped bit follows the position: with a step of 50, positions 2, 52 and 102
            // flip bits 2, 4 and 6.
            damaged[p] ^= static_cast<std::uint8_t>(1u << (p % 8));
            expect_clean_outcome(damaged, path + " flipped at " + std::to_string(p));
            expect_clean_outcome(Bytes(tsy.begin(), tsy.begin() + static_cast<long>(p)),
                                 path + " cut at " + std::to_string(p));
        }
    }
}

TEST(DamagedTsy, RandomBodiesAfterAValidVersion) {
    std::mt19937 random(99);
    for (int round = 0; round < 300; ++round) {
        // The magic and an accepted version code get the input past the plain leading bytes, so
        // the random bytes reach the arithmetic decoder. A length of 0 leaves a file with no body
        // at all.
        Bytes tsy = {'T', 'Y', 25};
        const std::size_t length = random() % 1500;
        for (std::size_t i = 0; i < length; ++i) tsy.push_back(static_cast<std::uint8_t>(random()));
        expect_clean_outcome(tsy, "random body " + std::to_string(round));
    }
}

TEST(DamagedTsy, DamagedRestoredHeadersAreCorruptData) {
    const Bytes good = compacted_header("small_420_com_trailing.jpg");
    const std::size_t dht = find_segment(good, 0xC4);
    const std::size_t dqt = find_segment(good, 0xDB);
    const std::size_t com = find_segment(good, 0xFE);
    // The cases below write a table number at dht + 6. That byte has this meaning only in a
    // compacted table; in an ordinary one it is a count.
    ASSERT_GT(good[dht + 5], 2) << "the first table of the golden file is a standard one";

    std::vector<std::pair<std::string, Bytes>> cases;
    Bytes h = good;
    h[dht + 6] = 4;
    cases.emplace_back("compacted table number 4", h);
    h = good;
    h[dht + 6] = 200;
    cases.emplace_back("compacted table number 200", h);
    h = good;
    h[com + 3] = static_cast<std::uint8_t>(h[com + 3] + 0x40);  // longer than the header holds
    // With 0x7F as the high byte the length is at least 32512, whatever the low byte wrapped to in
    // the line above.
    h[com + 2] = 0x7F;
    cases.emplace_back("segment length past the end", h);
    h = good;
    // A length includes its own two bytes, so 1 is impossible.
    h[com + 2] = 0;
    h[com + 3] = 1;
    cases.emplace_back("segment length 1", h);
    h = good;
    h.resize(h.size() - 1);
    cases.emplace_back("last segment cut short", h);
    h = good;  // a DQT claiming only part of its table
    h[dqt + 2] = 0;
    h[dqt + 3] = 40;
    // A segment with one 8-bit table has 4 + 65 = 69 bytes. The new length of 40 ends it at byte
    // 42, and removing bytes 42 to 68 puts the next segment right there, so only the table is
    // wrong.
    h.erase(h.begin() + static_cast<long>(dqt + 42), h.begin() + static_cast<long>(dqt + 69));
    cases.emplace_back("quantization table past its segment", h);

    for (const auto& [what, header] : cases) {
        const auto result = run_codec(tsy_with_header(header));
        EXPECT_EQ(result.level, 2) << what;
        EXPECT_EQ(result.message, tessary::message_text(tessary::Message::corrupt_tsy_data)) << what;
    }
}

// A header that restores but does not describe a frame fails in frame setup.
TEST(DamagedTsy, AHeaderWithoutAFrameFailsInFrameSetup) {
    // Both restore without error: one has no segments, the other a single comment of length 3, its
    // two length bytes and 'x'. The error must therefore differ from the corrupt-data message.
    for (const Bytes& header : {Bytes{}, Bytes{0xFF, 0xFE, 0x00, 0x03, 'x'}}) {
        const auto result = run_codec(tsy_with_header(header));
        EXPECT_EQ(result.level, 2);
        EXPECT_FALSE(result.message.empty());
        EXPECT_NE(result.message, tessary::message_text(tessary::Message::corrupt_tsy_data));
    }
}

// The same headers through -d: the filter sees them after restoration.
TEST(DamagedTsy, DiscardMetaOnADamagedFileIsSafe) {
    test_support::CodecOptions options;
    options.discard_meta = true;
    Bytes h = compacted_header("small_420_com_trailing.jpg");
    // Cuts into the last segment, so restoration has to refuse the header before the filter gets
    // to work on it.
    h.resize(h.size() - 3);
    tessary::CodecContext ctx;
    test_support::start_in_memory(ctx, tsy_with_header(h), options);
    // Calling the step directly instead of through run_codec leaves the context at hand, so its
    // report can be checked.
    EXPECT_FALSE(tessary::uncompress_from_tsy(ctx));
    EXPECT_STREQ(ctx.report.message, tessary::message_text(tessary::Message::corrupt_tsy_data));
    test_support::finish_in_memory(ctx);
}

}  // namespace
