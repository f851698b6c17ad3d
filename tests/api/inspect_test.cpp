// Inspecting reads headers only: for a TSY file the plain leading bytes and
// the coded JPEG header, never the coefficients; the scans are those of the
// header, and nothing of one call shows in the next.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "container.h"
#include "tessary/tessary.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fixture(const std::string& name) { return test_support::read_file(test_support::fixtures_dir() + "/jpeg/" + name); }

Bytes compressed(const Bytes& jpeg) {
    Bytes tsy;
    EXPECT_TRUE(tessary::compress(jpeg.data(), jpeg.size(), tsy).ok());
    return tsy;
}

// The scans of each file, whatever was inspected before it on the same context.
TEST(Inspect, CountsTheScansOfEachFileAlone) {
    const struct {
        const char* jpeg;
        int scans;
    } files[] = {
        {"prog_420_default.jpg", 10}, {"baseline_420_q75.jpg", 1}, {"jt_scans.jpg", 0},
        {"prog_gray.jpg", 0},         {"cmyk_progressive.jpg", 0}, {"gray_q75.jpg", 1},
    };
    tessary::Context context;
    std::vector<Bytes> inputs;
    std::vector<int> scans;
    for (const auto& f : files) {
        const Bytes jpeg = fixture(f.jpeg);
        tessary::ImageInfo alone;
        ASSERT_TRUE(tessary::inspect(jpeg.data(), jpeg.size(), alone).ok()) << f.jpeg;
        if (f.scans) EXPECT_EQ(alone.scans, f.scans) << f.jpeg;
        inputs.push_back(jpeg);
        inputs.push_back(compressed(jpeg));
        scans.push_back(alone.scans);
        scans.push_back(alone.scans);
    }
    // Alternating JPEG and TSY files, forwards and backwards on one context.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const std::size_t i = pass == 0 ? k : inputs.size() - 1 - k;
            tessary::ImageInfo info;
            ASSERT_TRUE(context.inspect(inputs[i].data(), inputs[i].size(), info).ok());
            EXPECT_EQ(info.scans, scans[i]) << files[i / 2].jpeg << (i % 2 ? " as TSY" : "");
        }
}

// Damage past the coded header is not seen: the coefficients are not read.
TEST(Inspect, ReadsNoCoefficientsOfATsyFile) {
    const Bytes jpeg = fixture("large_baseline_q85.jpg");
    Bytes tsy = compressed(jpeg);
    ASSERT_GT(tsy.size(), 2000u);
    for (std::size_t i = tsy.size() - 1000; i < tsy.size(); ++i) tsy[i] ^= 0x5A;
    Bytes out;
    EXPECT_FALSE(tessary::decompress(tsy.data(), tsy.size(), out).ok());
    tessary::ImageInfo info;
    const tessary::Result result = tessary::inspect(tsy.data(), tsy.size(), info);
    ASSERT_TRUE(result.ok()) << result.message;
    tessary::ImageInfo from_jpeg;
    ASSERT_TRUE(tessary::inspect(jpeg.data(), jpeg.size(), from_jpeg).ok());
    EXPECT_EQ(info.width, from_jpeg.width);
    EXPECT_EQ(info.height, from_jpeg.height);
    EXPECT_EQ(info.scans, from_jpeg.scans);
}

// The largest frame the format takes, in a TSY file of its smallest size:
// a coded header and zeros. Decoding its coefficients would take a
// gigabyte; its headers take nothing of the kind.
TEST(Inspect, TheLargestFrameCostsOnlyItsHeader) {
    Bytes header = {0xFF, 0xDB, 0x00, 0x43, 0x00, 0x01};  // DQT, compacted: 1, then 63 differences of 0
    header.resize(header.size() + 63, 0);
    const Bytes frame_and_scan = {
        0xFF, 0xC0, 0x00, 0x0B, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x11, 0x00,  // SOF0 65535x65535 gray
        0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00,                    // SOS
    };
    header.insert(header.end(), frame_and_scan.begin(), frame_and_scan.end());
    Bytes tsy = test_support::tsy_with_header(header);
    tsy.resize(264 * 1024, 0);
    tessary::ImageInfo info;
    const tessary::Result result = tessary::inspect(tsy.data(), tsy.size(), info);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(info.width, 65535);
    EXPECT_EQ(info.height, 65535);
    EXPECT_EQ(info.components, 1);
    EXPECT_EQ(info.scans, 1);
    // Too small a file for that frame is still refused from the header.
    tsy.resize(64 * 1024);
    EXPECT_EQ(tessary::inspect(tsy.data(), tsy.size(), info).code, tessary::ErrorCode::limit_exceeded);
}

}  // namespace
