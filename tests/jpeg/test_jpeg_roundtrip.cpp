// Library-level round trip of real JPEGs: split, Huffman-decode, Huffman-encode
// the coefficients again and merge; the bytes must come back unchanged. Files
// named warn_* hold codings the encoder cannot reproduce and must warn.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/jpeg_reader.h"
#include "jpeg/jpeg_writer.h"
#include "streams/reader.h"
#include "streams/writer.h"
#include "test_support.h"

using namespace tessary;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct RoundTrip {
    bool decoded = false;  // split and decoding returned true
    bool ok = false;       // every step returned true
    int decode_level = 0;  // report level after decoding
    std::string decode_message;
    std::string message;  // the report's message at the end
    Bytes output;
};

RoundTrip round_trip(const Bytes& jpeg) {
    RoundTrip result;
    CodecContext ctx;
    ctx.limits = Limits::defaults();  // the command line's: no real file may meet them
    ctx.input_reader = std::make_unique<Reader>(jpeg);
    std::uint8_t soi[2];
    ctx.input_reader->read_bytes(soi, 2);
    ctx.output_writer = std::make_unique<Writer>();
    const bool decoded = read_jpeg(ctx) && decode_jpeg_scans(ctx);
    result.message = ctx.report.message;
    if (!decoded) return result;
    result.decoded = true;
    result.decode_level = static_cast<int>(ctx.report.level);
    result.decode_message = ctx.report.message;
    ctx.image.huffman_data.clear();  // the encoder must make it anew
    const bool encoded = encode_jpeg_scans(ctx) && merge_jpeg(ctx);
    result.message = ctx.report.message;
    if (!encoded) return result;
    result.ok = true;
    result.output = ctx.output_writer->view();
    return result;
}

std::vector<std::string> all_jpegs() {
    std::vector<std::string> files = test_support::list_files(test_support::vectors_dir(), ".jpg");
    for (const auto& f : test_support::list_files(test_support::fixtures_dir() + "/jpeg", ".jpg"))
        files.push_back(f);
    return files;
}

bool expected_to_warn(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1).rfind("warn_", 0) == 0;
}

TEST(JpegRoundTrip, EveryFileComesBackIdenticalOrWarns) {
    const auto files = all_jpegs();
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        const Bytes jpeg = test_support::read_file(path);
        const RoundTrip trip = round_trip(jpeg);
        ASSERT_TRUE(trip.decoded) << trip.message;
        if (expected_to_warn(path)) {
            EXPECT_EQ(trip.decode_level, 1);
            EXPECT_EQ(trip.decode_message, "reconstruction of inefficient coding not supported");
            // The merged runs may even need run symbols the file's own tables lack.
            EXPECT_TRUE(!trip.ok || trip.output != jpeg) << "the warning was not needed";
        } else {
            ASSERT_TRUE(trip.ok) << trip.message;
            EXPECT_EQ(trip.decode_level, 0) << trip.decode_message;
            EXPECT_TRUE(trip.output == jpeg)
                << "output differs, size " << trip.output.size() << " vs " << jpeg.size();
        }
    }
}

}  // namespace
