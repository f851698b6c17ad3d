// Scan data laid out differently from what the encoder writes (RST markers
// away from the interval ends, bytes after a scan's coding) cannot be put
// back, so such files must warn instead of compressing cleanly and restoring
// differently.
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

struct Outcome {
    int level = 0;
    std::string message;
    bool restored = false;  // re-encoding and merging gave the input back
    bool padding_byte = false;
    bool scan_end_pad_differs = false;
};

Outcome split_decode_and_restore(const Bytes& jpeg) {
    Outcome out;
    CodecContext ctx;
    ctx.input_reader = std::make_unique<Reader>(jpeg);
    ctx.input_reader->skip(2);
    ctx.output_writer = std::make_unique<Writer>();
    const bool decoded = read_jpeg(ctx) && decode_jpeg_scans(ctx);
    out.level = static_cast<int>(ctx.report.level);
    out.message = ctx.report.message;
    out.padding_byte = ctx.image.padding_byte;
    out.scan_end_pad_differs = ctx.image.scan_end_pad_differs;
    if (decoded && encode_jpeg_scans(ctx) && merge_jpeg(ctx))
        out.restored = ctx.output_writer->view() == jpeg;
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

Bytes fixture(const std::string& name) {
    return test_support::read_file(test_support::fixtures_dir() + "/jpeg/" + name);
}

// The offset of the n-th (from 0) FF 00 right before a marker other than FF 00.
std::size_t padding_byte_at(const Bytes& jpeg, int n) {
    for (std::size_t i = 2; i + 3 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0x00 && jpeg[i + 2] == 0xFF && jpeg[i + 3] != 0x00 && n-- == 0) return i;
    return jpeg.size();
}

Bytes edited(Bytes jpeg, std::size_t at, std::size_t erase, const Bytes& insert) {
    jpeg.erase(jpeg.begin() + static_cast<long>(at), jpeg.begin() + static_cast<long>(at + erase));
    jpeg.insert(jpeg.begin() + static_cast<long>(at), insert.begin(), insert.end());
    return jpeg;
}

// A whole byte of padding after every interval that ends on a byte boundary
// is the encoder's habit and comes back; after some of them only, or a byte
// that is not all pad bits, it is not (the latter come back as bytes before
// the marker).
TEST(ScanLayout, PaddingBytesAfterAlignedIntervals) {
    const Bytes restart = fixture("padbyte_restart.jpg");  // two aligned intervals, both padded
    const Bytes baseline = fixture("padbyte_baseline.jpg");
    const std::size_t first = padding_byte_at(restart, 0), last = padding_byte_at(baseline, 0);
    ASSERT_LT(first, restart.size());
    ASSERT_EQ(last + 4, baseline.size()) << "the padding byte stands before EOI";
    const struct {
        const char* name;
        Bytes jpeg;
        bool restored;
        bool padding_byte;
        const char* message;
    } cases[] = {
        {"baseline", baseline, true, true, ""},
        {"gray", fixture("padbyte_gray.jpg"), true, true, ""},
        {"progressive", fixture("padbyte_progressive.jpg"), true, true, ""},
        {"restart", restart, true, true, ""},
        {"with a refinement limit", fixture("padbyte_refine_limit.jpg"), true, true, ""},
        {"without padding bytes", fixture("restart_1mcu.jpg"), true, false, ""},
        {"one aligned interval of two", edited(restart, first, 2, {}), false, false,
         "inconsistent use of padbits"},
        {"a byte of zeros where pad bits are zeros", edited(baseline, last, 2, {0x00}), true, true, ""},
        {"a byte of zeros where pad bits are ones", edited(restart, first, 2, {0x00}), false, false,
         "inconsistent use of padbits"},
        // Not padding bytes, but bytes before the end marker, kept as they are.
        {"two bytes", edited(baseline, last, 0, {0xFF, 0x00}), true, false, ""},
        {"another byte", edited(baseline, last, 2, {0x7F}), true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = split_decode_and_restore(c.jpeg);
        EXPECT_EQ(out.restored, c.restored);
        EXPECT_EQ(out.padding_byte, c.padding_byte);
        EXPECT_EQ(out.level, c.message[0] ? 1 : 0) << out.message;
        if (c.message[0]) EXPECT_EQ(out.message, c.message);
    }
}

// Scans may end with the other pad bit than restart intervals, if every
// scan does; one scan of several that does is not the encoder's habit.
TEST(ScanLayout, ScanEndsPaddedWithTheOtherBit) {
    const struct {
        const char* path;
        bool restored;
        bool differs;
        const char* message;
    } cases[] = {
        {"/jpeg/scan_end_pad_restart.jpg", true, true, ""},
        {"/jpeg/scan_end_pad_prog.jpg", true, true, ""},
        {"/jpeg/restart_prog_420.jpg", true, false, ""},
        {"/damaged/scan_end_pad_mixed.jpg", false, false, "inconsistent use of padbits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome out = split_decode_and_restore(test_support::read_file(test_support::fixtures_dir() + c.path));
        EXPECT_EQ(out.restored, c.restored);
        EXPECT_EQ(out.scan_end_pad_differs, c.differs);
        EXPECT_EQ(out.level, c.message[0] ? 1 : 0) << out.message;
        if (c.message[0]) EXPECT_EQ(out.message, c.message);
    }
}

}  // namespace
