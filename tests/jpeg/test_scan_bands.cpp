// Scans coded in bands on several threads and joined: the same bytes, scan
// starts and restart positions as one thread codes, for every file, and the
// same failure where one thread fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"
#include "jpeg/scan_bands_testing.h"
#include "streams/reader.h"
#include "test_support.h"

using namespace tessary;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> all_jpegs() {
    std::vector<std::string> files = test_support::list_files(test_support::vectors_dir(), ".jpg");
    for (const auto& f : test_support::list_files(test_support::fixtures_dir() + "/jpeg", ".jpg"))
        files.push_back(f);
    return files;
}

struct Decoded {
    CodecContext ctx;
    bool ok = false;
};

void decode(const Bytes& jpeg, Decoded& out) {
    CodecContext& ctx = out.ctx;
    ctx.limits = Limits::defaults();
    ctx.input_reader = std::make_unique<Reader>(jpeg);
    std::uint8_t soi[2];
    ctx.input_reader->read_bytes(soi, 2);
    out.ok = read_jpeg(ctx) && decode_jpeg_scans(ctx);
}

struct Coded {
    bool ok = false;
    std::string message;
    Bytes data;
    std::vector<std::uint32_t> scans, restarts;
};

Coded code(CodecContext& ctx, int threads, ScanBandsProbe& probe) {
    ctx.image.huffman_data.clear();
    ctx.report = FailureReport{};
    Coded coded;
    coded.ok = encode_jpeg_scans(ctx.image, ctx.report, 0, threads, probe);
    coded.message = ctx.report.message;
    coded.data = ctx.image.huffman_data;
    coded.scans = ctx.image.scan_positions;
    coded.restarts = ctx.image.restart_positions;
    return coded;
}

// Bands of one block upward, so that the fixtures' small pictures are cut
// into as many bands as there are threads.
TEST(ScanBands, EveryFileCodesTheSameOnAnyNumberOfThreads) {
    const auto files = all_jpegs();
    ASSERT_FALSE(files.empty());
    std::size_t joined = 0, left_whole = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        Decoded decoded;
        decode(test_support::read_file(path), decoded);
        if (!decoded.ok) continue;  // the decoder's own tests cover these
        ScanBandsProbe serial_probe;
        const Coded serial = code(decoded.ctx, 1, serial_probe);
        EXPECT_EQ(serial_probe.scans_in_bands, 0u);
        for (const int threads : {2, 3, 8}) {
            for (const std::size_t min_units : {std::size_t{1}, std::size_t{7}}) {
                SCOPED_TRACE("threads " + std::to_string(threads) + ", bands of " +
                             std::to_string(min_units));
                ScanBandsProbe probe;
                probe.min_band_units = min_units;
                const Coded banded = code(decoded.ctx, threads, probe);
                ASSERT_EQ(banded.ok, serial.ok);
                EXPECT_EQ(banded.message, serial.message);
                std::size_t first = 0;  // differing byte
                while (first < banded.data.size() && first < serial.data.size() &&
                       banded.data[first] == serial.data[first])
                    ++first;
                ASSERT_TRUE(banded.data == serial.data)
                    << "sizes " << banded.data.size() << " vs " << serial.data.size()
                    << ", first difference at " << first;
                EXPECT_EQ(banded.scans, serial.scans);
                EXPECT_EQ(banded.restarts, serial.restarts);
                joined += probe.scans_in_bands;
                left_whole += probe.scans_left_whole;
            }
        }
    }
    EXPECT_GT(joined, 0u);
    EXPECT_GT(left_whole, 0u) << "no file took the way back to one thread";
}

// Fails when the bands are not coded off the calling thread: every scan
// kind (sequential, DC first and refinement, AC first and refinement), with
// and without restart intervals.
TEST(ScanBands, BandsAreCodedOnOtherThreads) {
    for (const char* file : {"baseline_420_q75.jpg", "jt_progressive.jpg", "large_prog_restart.jpg",
                             "gray_q75.jpg", "cmyk_progressive.jpg"}) {
        SCOPED_TRACE(file);
        Decoded decoded;
        decode(test_support::read_file(test_support::fixtures_dir() + "/jpeg/" + file), decoded);
        ASSERT_TRUE(decoded.ok);
        ScanBandsProbe probe;
        probe.min_band_units = 1;
        probe.others_take_all = true;
        const Coded coded = code(decoded.ctx, 4, probe);
        ASSERT_TRUE(coded.ok) << coded.message;
        EXPECT_EQ(coded.scans.size() - 1, probe.scans_in_bands);  // every scan
        EXPECT_GE(probe.bands_off_caller, 2 * probe.scans_in_bands);
    }
}

}  // namespace
