// Scan data laid out differently from what the encoder writes (RST markers
// away from the interval ends, bytes after a scan's coding) cannot be put
// back, so such files must warn instead of compressing cleanly and restoring
// differently.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/codec_context.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/jpeg_reader.h"
#include "jpeg/jpeg_writer.h"
#include "streams/memory_streams.h"
#include "test_support.h"

using namespace tessary;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Outcome {
    int level = 0;
    std::string message;
    bool restored = false;  // re-encoding and merging gave the input back
};

Outcome split_decode_and_restore(const Bytes& jpeg) {
    Outcome out;
    CodecContext ctx;
    ctx.input_reader = std::make_unique<MemoryReader>(jpeg);
    ctx.input_reader->skip(2);
    ctx.output_writer = std::make_unique<MemoryWriter>();
    const bool decoded = read_jpeg(ctx) && decode_jpeg_scans(ctx);
    out.level = ctx.report.level;
    out.message = ctx.report.message;
    if (decoded && encode_jpeg_scans(ctx) && merge_jpeg(ctx))
        out.restored = ctx.output_writer->get_data() == jpeg;
    return out;
}

Bytes without_rst_markers(const Bytes& jpeg) {
    Bytes out;
    for (std::size_t i = 0; i < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && i + 1 < jpeg.size() && (jpeg[i + 1] & 0xF8) == 0xD0) {
            ++i;
            continue;
        }
        out.push_back(jpeg[i]);
    }
    return out;
}

// Sets the interval of the first DRI segment.
Bytes with_restart_interval(Bytes jpeg, int interval) {
    for (std::size_t i = 2; i + 5 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDD) {
            jpeg[i + 4] = static_cast<std::uint8_t>(interval >> 8);
            jpeg[i + 5] = static_cast<std::uint8_t>(interval);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no DRI segment";
    return jpeg;
}

TEST(RestartLayout, MisplacedMarkersWarnInsteadOfRestoringDifferently) {
    const Bytes original = test_support::read_file(test_support::fixtures_dir() + "/jpeg/restart_3mcu.jpg");
    ASSERT_TRUE(split_decode_and_restore(original).restored);

    struct Case {
        const char* name;
        Bytes jpeg;
    };
    const Case cases[] = {
        {"markers removed, intervals kept", without_rst_markers(original)},
        {"markers kept, intervals switched off", with_restart_interval(original, 0)},
        {"markers kept, intervals twice as long", with_restart_interval(original, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = split_decode_and_restore(c.jpeg);
        EXPECT_FALSE(out.restored);
        EXPECT_GE(out.level, 1) << "a file that cannot be restored compressed cleanly";
    }
    const Outcome removed = split_decode_and_restore(cases[0].jpeg);
    EXPECT_EQ(removed.level, 1);
    EXPECT_EQ(removed.message, "restart markers do not fit the restart intervals");
}

// jt_scans.jpg with one byte of its data deleted and another inserted a few
// scans later: every scan still decodes, but the bytes between the two places
// now belong to other scans.
TEST(ScanLayout, BytesMovedBetweenScansWarn) {
    const Bytes original = test_support::read_file(test_support::fixtures_dir() + "/jpeg/jt_scans.jpg");
    ASSERT_TRUE(split_decode_and_restore(original).restored);
    const Bytes shifted =
        test_support::read_file(test_support::fixtures_dir() + "/damaged/jt_scans_byte_between_scans.jpg");
    const Outcome out = split_decode_and_restore(shifted);
    EXPECT_FALSE(out.restored);
    EXPECT_EQ(out.level, 1) << "a file that cannot be restored compressed cleanly";
    EXPECT_EQ(out.message, "reconstruction of inefficient coding not supported");
}

}  // namespace
