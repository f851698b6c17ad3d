// Library-level round trip of real JPEGs: split, Huffman-decode, Huffman-encode
// the coefficients again and merge; the bytes must come back unchanged. Files
// named warn_* hold codings the encoder cannot reproduce and must warn.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jpeg/failure_report.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/image_state.h"
#include "jpeg/jpeg_reader.h"
#include "jpeg/jpeg_writer.h"
#include "streams/memory_streams.h"
#include "streams/stream_slots.h"
#include "test_support.h"

using namespace tessary;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct RoundTrip {
    bool decoded = false;  // split and decoding returned true
    bool ok = false;       // every step returned true
    int decode_level = 0;  // error_level after decoding
    std::string decode_message;
    Bytes output;
};

RoundTrip round_trip(const Bytes& jpeg) {
    RoundTrip result;
    reset_image_state();
    error_level = 0;
    std::strcpy(error_message, "");
    input_reader = std::make_unique<MemoryReader>(jpeg);
    std::uint8_t soi[2];
    input_reader->read_bytes(soi, 2);
    output_writer = std::make_unique<MemoryWriter>();
    if (!read_jpeg() || !decode_jpeg_scans()) return result;
    result.decoded = true;
    result.decode_level = error_level;
    result.decode_message = error_message;
    image.huffman_data.clear();  // the encoder must make it anew
    if (!encode_jpeg_scans() || !merge_jpeg()) return result;
    result.ok = true;
    result.output = output_writer->get_data();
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
        ASSERT_TRUE(trip.decoded) << error_message;
        if (expected_to_warn(path)) {
            EXPECT_EQ(trip.decode_level, 1);
            EXPECT_EQ(trip.decode_message, "reconstruction of inefficient coding not supported");
            // The merged runs may even need run symbols the file's own tables lack.
            EXPECT_TRUE(!trip.ok || trip.output != jpeg) << "the warning was not needed";
        } else {
            ASSERT_TRUE(trip.ok) << error_message;
            EXPECT_EQ(trip.decode_level, 0) << trip.decode_message;
            EXPECT_TRUE(trip.output == jpeg)
                << "output differs, size " << trip.output.size() << " vs " << jpeg.size();
        }
    }
    reset_image_state();
}

}  // namespace
