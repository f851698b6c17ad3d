// What -d keeps of a whole JPEG file, as verification compares it.
#include <gtest/gtest.h>

#include <string>

#include "container.h"
#include "format/meta_filter.h"
#include "tessary/tessary.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What the walk cannot take as a complete segment.
struct Damage {
    const char* name;
    Bytes bytes;
};
const Damage DAMAGES[] = {
    {"length 0", {0xFF, 0xFE, 0x00, 0x00}},
    {"length 1", {0xFF, 0xE1, 0x00, 0x01, 0x55}},
    {"frame type, length 1", {0xFF, 0xC0, 0x00, 0x01}},
    {"scan type, length 0", {0xFF, 0xDA, 0x00, 0x00, 0x12, 0x34}},
    {"no marker byte", {0x00, 0xFE, 0x00, 0x04, 0x55, 0x66}},
    {"length past the end", {0xFF, 0xE1, 0x7F, 0x00, 0x55}},
};

TEST(MetaFilter, GivesTheDiscardMetaVector) {
    const std::string dir = test_support::vectors_dir();
    if (test_support::list_files(dir, ".jpg").empty()) FAIL() << "no conformance vectors in " << test_support::vectors_dir();
    const auto jpeg = test_support::read_file(dir + "/meta_trailing_422.jpg");
    const auto expected = test_support::read_file(dir + "/meta_trailing_422.discard-meta.jpg");
    EXPECT_TRUE(tessary::jpeg_without_meta(jpeg) == expected);
}

TEST(MetaFilter, AgreesWithTheSegmentWalkOnEveryFixture) {
    for (const auto& path : test_support::list_files(test_support::fixtures_dir() + "/jpeg", ".jpg")) {
        SCOPED_TRACE(path);
        const auto jpeg = test_support::read_file(path);
        EXPECT_TRUE(tessary::jpeg_without_meta(jpeg) == test_support::strip_meta_segments(jpeg));
    }
}

// The walk stops at the first segment it cannot take; from there on every
// byte is kept, the segments after it too.
TEST(MetaFilter, KeepsEverythingFromADamagedSegmentOn) {
    const Bytes soi = {0xFF, 0xD8};
    const Bytes app0 = {0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46};
    const Bytes dqt = {0xFF, 0xDB, 0x00, 0x04, 0x00, 0x01};
    const Bytes com = {0xFF, 0xFE, 0x00, 0x04, 0x61, 0x62};
    const Bytes eoi = {0xFF, 0xD9};
    for (const Damage& d : DAMAGES) {
        SCOPED_TRACE(d.name);
        const Bytes rest = concat({d.bytes, com, eoi});
        EXPECT_EQ(tessary::jpeg_without_meta(concat({soi, app0, dqt, rest})), concat({soi, dqt, rest}));
    }
    for (std::size_t cut = 1; cut < com.size(); ++cut) {  // too few bytes left for a length field, or cut off
        const Bytes tail(com.begin(), com.begin() + static_cast<long>(cut));
        EXPECT_EQ(tessary::jpeg_without_meta(concat({soi, app0, tail})), concat({soi, tail})) << cut;
    }
}

// Verification compares what a file compressed with discard_meta gives back
// with the filter's output: the two must agree on every file that compresses,
// wherever a damaged segment stands in it.
TEST(MetaFilter, AgreesWithADiscardMetaRoundTripOnDamagedFiles) {
    const Bytes jpeg = test_support::read_file(test_support::fixtures_dir() + "/jpeg/meta_comments.jpg");
    const std::size_t first_com = 0x9E;  // after the quantization tables
    ASSERT_EQ(jpeg[first_com + 1], 0xFE);
    ASSERT_EQ(jpeg.back(), 0xD9);
    const std::size_t positions[] = {2, first_com, jpeg.size() - 2, jpeg.size()};
    tessary::Options options;
    options.discard_meta = true;
    int compressed = 0;
    for (const Damage& d : DAMAGES) {
        for (const std::size_t at : positions) {
            SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(at));
            Bytes damaged(jpeg.begin(), jpeg.begin() + static_cast<long>(at));
            damaged.insert(damaged.end(), d.bytes.begin(), d.bytes.end());
            damaged.insert(damaged.end(), jpeg.begin() + static_cast<long>(at), jpeg.end());
            Bytes tsy, restored;
            if (!tessary::compress(damaged.data(), damaged.size(), tsy, options).ok()) continue;
            ++compressed;
            ASSERT_TRUE(tessary::decompress(tsy.data(), tsy.size(), restored).ok());
            EXPECT_EQ(restored, tessary::jpeg_without_meta(damaged));
        }
    }
    EXPECT_GT(compressed, 0) << "after EOI, the damage is trailing data";
}

TEST(MetaFilter, DamagedFilesStayInsideTheBuffer) {
    const auto jpeg = test_support::read_file(test_support::fixtures_dir() + "/jpeg/meta_all.jpg");
    for (std::size_t cut = 0; cut <= jpeg.size(); cut += 7) {
        const std::vector<std::uint8_t> part(jpeg.begin(), jpeg.begin() + static_cast<long>(cut));
        EXPECT_LE(tessary::jpeg_without_meta(part).size(), part.size());
    }
}

}  // namespace
