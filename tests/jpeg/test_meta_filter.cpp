// What -d keeps of a whole JPEG file, as verification compares it.
#include <gtest/gtest.h>

#include <string>

#include "container.h"
#include "jpeg/meta_filter.h"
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

// Files the meta filter and compression once walked apart. `message` is what
// every run gives (empty for a clean file); a file that compresses does so
// with it as a warning under proceed_on_warnings, the others are refused
// with it as the error.
struct Disagreement {
    const char* name;
    Bytes jpeg;
    const char* message;
    bool compresses;
};

Bytes comment(const char* text, int length_off) {
    const std::string t = text;
    const int length = static_cast<int>(t.size()) + 2 + length_off;
    Bytes out = {0xFF, 0xFE, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    for (const char c : t) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

std::vector<Disagreement> disagreements() {
    const Bytes jpeg = test_support::read_file(test_support::fixtures_dir() + "/jpeg/restart_3mcu.jpg");
    const std::size_t app0_end = 0x14, dqt_end = 0x59, eoi = jpeg.size() - 2;
    EXPECT_EQ(jpeg[app0_end + 1], 0xDB);
    EXPECT_EQ(jpeg[eoi + 1], 0xD9);
    const Bytes head(jpeg.begin(), jpeg.begin() + app0_end), to_dqt_end(jpeg.begin(), jpeg.begin() + dqt_end);
    const Bytes from_app0_end(jpeg.begin() + app0_end, jpeg.end()), from_dqt_end(jpeg.begin() + dqt_end, jpeg.end());
    const Bytes to_eoi(jpeg.begin(), jpeg.begin() + eoi), end = {0xFF, 0xD9};
    Bytes rst_renumbered = jpeg;
    for (std::size_t i = 0x267; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xD0) {
            rst_renumbered[i + 1] = 0xD3;
            break;
        }
    const char* com_mismatch = "size mismatch in marker segment FF FE";
    const char* rst_out_of_place = "rst marker found out of place";
    return {
        {"clean", concat({head, comment("a comment", 0), from_app0_end}), "", true},
        {"COM two short", concat({head, comment("a comment", -2), from_app0_end}), com_mismatch, true},
        {"COM two short, APP0 after it", concat({head, comment("a comment", -2), Bytes(jpeg.begin() + 2, jpeg.end())}),
         com_mismatch, true},
        {"COM two short before EOI", concat({to_eoi, comment("a comment", -2), end}), com_mismatch, true},
        {"COM two long", concat({head, comment("a comment", 2), from_app0_end}), com_mismatch, false},
        {"bytes not FF after COM", concat({head, comment("a comment", 0), {0x12, 0x34, 0x56}, from_app0_end}),
         com_mismatch, false},
        {"byte not FF after DQT", concat({to_dqt_end, {0x00}, from_dqt_end}), "size mismatch in marker segment FF DB",
         false},
        {"RST out of order", rst_renumbered, "unexpected end of data encountered", false},
        {"RST after the scan", concat({to_eoi, {0xFF, 0xD5, 0x00, 0x02}, end}), rst_out_of_place, false},
    };
}

// Plain, -d and both with verification accept the same files and refuse the
// rest with one message; -d restores exactly what the filter keeps. Only
// without -d do the two bytes dropped after a COM not come back, which
// verification then finds.
TEST(MetaFilter, DiscardMetaRunsAgreeWithThePlainRun) {
    for (const Disagreement& d : disagreements()) {
        SCOPED_TRACE(d.name);
        const bool clean = *d.message == '\0';
        for (const bool discard : {false, true}) {
            for (const bool verify : {false, true}) {
                SCOPED_TRACE(std::string(discard ? "-d" : "") + (verify ? " -ver" : ""));
                tessary::Options options;
                options.discard_meta = discard;
                options.verify = verify;
                options.proceed_on_warnings = true;
                options.checksum = true;  // its CRC is taken of what the filter keeps
                const bool exact = discard || clean;
                const bool verified_apart = d.compresses && verify && !exact;
                Bytes tsy;
                const tessary::Result r = tessary::compress(d.jpeg.data(), d.jpeg.size(), tsy, options);
                EXPECT_EQ(r.message, verified_apart ? "file sizes do not match" : d.message);
                ASSERT_EQ(r.ok(), d.compresses && !verified_apart);
                if (!r.ok()) continue;
                EXPECT_EQ(r.byte_exact, exact);
                Bytes restored;
                ASSERT_TRUE(tessary::decompress(tsy.data(), tsy.size(), restored).ok());
                EXPECT_EQ(restored == (discard ? tessary::jpeg_without_meta(d.jpeg) : d.jpeg), exact);
            }
        }
    }
}
