// The plain leading bytes of a TSY file, the start of its coded body, and
// how the reader treats settings blocks, version codes and short input.
#include <gtest/gtest.h>

#include <algorithm>

#include "container.h"
#include "codec/codec_context.h"
#include "codec/pipeline.h"
#include "codec/tsy_steps.h"
#include "format/container.h"
#include "format/container_testing.h"
#include "streams/reader.h"
#include "streams/writer.h"
#include "test_support.h"

namespace {

using test_support::Bytes;
using test_support::CodecOptions;
using test_support::run_codec;

// The source for most tests here. It carries trailing data after the image and has no stray
// restart markers, so its restart flag is 0.
Bytes source_jpeg() { return test_support::read_file(test_support::golden_dir() + "/small_420_com_trailing.jpg"); }

// The four entries of each array belong to the components in order. Setting fixed_settings is what
// makes compression use them and write a settings block.
CodecOptions with_settings(std::array<std::uint8_t, 4> thresholds, std::array<std::uint8_t, 4> counts) {
    CodecOptions options;
    options.fixed_settings = true;
    options.noise_threshold = thresholds;
    options.segment_count = counts;
    return options;
}

// Byte 0 stays 0, the code of a settings block. Thresholds {5, 4, 4, 0} and counts {20, 3, 1, 10}
// give 0 5 4 4 0 20 3 1 10.
Bytes settings_block(std::array<std::uint8_t, 4> thresholds, std::array<std::uint8_t, 4> counts) {
    Bytes block(9, 0);
    std::copy(thresholds.begin(), thresholds.end(), block.begin() + 1);
    std::copy(counts.begin(), counts.end(), block.begin() + 5);
    return block;
}

// The compression steps before the last, "Compressing data to TSY", on memory streams.
void prepare_compression(tessary::CodecContext& ctx, const Bytes& jpeg, const CodecOptions& options = {}) {
    test_support::start_in_memory(ctx, jpeg, options);
    const tessary::StepSequence steps = tessary::compress_steps();
    // Running all steps but the last is right only while compress_to_tsy is the last one. The
    // caller runs that step itself and can change the image or the options before it.
    ASSERT_EQ(steps.steps[steps.count - 1], &tessary::compress_to_tsy);
    tessary::run_steps(ctx, steps.steps, steps.count - 1, nullptr);
    ASSERT_EQ(ctx.report.level, tessary::Level::none) << ctx.report.message;
}

// Decodes the first items of a body: header string, pad bit, restart flag.
struct BodyStart {
    // rst_counts stays empty unless rst_flag is 1.
    Bytes header;
    int pad_bit;
    int rst_flag;
    Bytes rst_counts;
};
// body_offset is 3 after magic and version, or 12 when a settings block of 9 bytes stands between
// them.
BodyStart decode_body_start(const Bytes& tsy, std::size_t body_offset) {
    tessary::Reader in(Bytes(tsy.begin() + static_cast<long>(body_offset), tsy.end()));
    tessary::ArithmeticDecoder coder(in);
    BodyStart start;
    // These calls must follow the order in which the items were coded. An arithmetic decoder
    // carries its state from one item to the next, so a skipped or swapped item spoils all that
    // follow.
    start.header = tessary::decode_bytes(coder);
    start.pad_bit = tessary::decode_flag(coder);
    start.rst_flag = tessary::decode_flag(coder);
    // The counts are in the body only behind a flag of 1. Reading them after a 0 would take bits
    // that belong to the next item.
    if (start.rst_flag == 1) start.rst_counts = tessary::decode_bytes(coder);
    return start;
}

// The body stores the header compacted, so this is what its first byte string must equal.
Bytes compacted_header_of(const Bytes& jpeg) {
    Bytes header;
    for (const Bytes& s : test_support::split_jpeg_segments(jpeg).segments) header.insert(header.end(), s.begin(), s.end());
    tessary::compact_header(header);
    return header;
}

TEST(ContainerLayout, AutomaticSettingsGiveMagicVersionAndTheCodedHeader) {
    const Bytes jpeg = source_jpeg();
    const auto result = run_codec(jpeg);
    ASSERT_TRUE(result.ok) << result.message;
    // Checked first with ASSERT, because the iterators below need at least three bytes of output.
    ASSERT_GT(result.output.size(), 3u);
    EXPECT_EQ(Bytes(result.output.begin(), result.output.begin() + 3), (Bytes{'T', 'Y', 25}));
    const BodyStart start = decode_body_start(result.output, 3);
    EXPECT_EQ(start.header, compacted_header_of(jpeg));
    EXPECT_EQ(start.rst_flag, 0);
}

TEST(ContainerLayout, FixedSettingsAreWrittenAsOneBlockAndHonouredWhenRead) {
    const Bytes jpeg = source_jpeg();
    const auto result = run_codec(jpeg, with_settings({5, 4, 4, 0}, {20, 3, 1, 10}));
    ASSERT_TRUE(result.ok) << result.message;
    // Magic, the block code 0, four thresholds, four counts and then the version code 25, which
    // ends the plain bytes. The coded body starts at offset 12.
    const Bytes expected_start = {'T', 'Y', 0, 5, 4, 4, 0, 20, 3, 1, 10, 25};
    ASSERT_GT(result.output.size(), expected_start.size());
    EXPECT_EQ(Bytes(result.output.begin(), result.output.begin() + 12), expected_start);

    tessary::CodecContext ctx;
    // Runs only the reading step, so the settings taken from the file can be inspected in the
    // context before the full decode below.
    test_support::start_in_memory(ctx, result.output);
    ASSERT_TRUE(tessary::uncompress_from_tsy(ctx)) << ctx.report.message;
    const tessary::CodecSettings& read = ctx.settings;
    EXPECT_FALSE(read.auto_settings);
    EXPECT_EQ(Bytes(read.noise_threshold, read.noise_threshold + 4), (Bytes{5, 4, 4, 0}));
    EXPECT_EQ(Bytes(read.segment_count, read.segment_count + 4), (Bytes{20, 3, 1, 10}));
    test_support::finish_in_memory(ctx);

    const auto back = run_codec(result.output);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(back.output, jpeg);
}

TEST(ContainerLayout, OfTwoSettingsBlocksTheLastWins) {
    const Bytes jpeg = source_jpeg();
    const auto coded = run_codec(jpeg, with_settings({3, 2, 1, 0}, {7, 5, 2, 1}));
    ASSERT_TRUE(coded.ok) << coded.message;
    Bytes two_blocks = coded.output;
    // All values are within range, since the reader would refuse the file otherwise. Every one
    // differs from the block already there, so a mix of the two would show.
    const Bytes first = settings_block({10, 0, 9, 1}, {49, 1, 30, 2});
    // Offset 2 is just behind the magic, so the block that the body was really coded with comes
    // second.
    two_blocks.insert(two_blocks.begin() + 2, first.begin(), first.end());

    tessary::CodecContext ctx;
    test_support::start_in_memory(ctx, two_blocks);
    ASSERT_TRUE(tessary::uncompress_from_tsy(ctx)) << ctx.report.message;
    const tessary::CodecSettings& read = ctx.settings;
    EXPECT_EQ(Bytes(read.noise_threshold, read.noise_threshold + 4), (Bytes{3, 2, 1, 0}));
    EXPECT_EQ(Bytes(read.segment_count, read.segment_count + 4), (Bytes{7, 5, 2, 1}));
    test_support::finish_in_memory(ctx);

    const auto back = run_codec(two_blocks);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(back.output, jpeg);
}

TEST(ContainerLayout, VersionCodesOtherThan25AreRefused) {
    // From 20 upwards the code is read as a version with one decimal: 24 is v2.4 and 255 is v25.5.
    // Codes 4 and 19 lie below that and count as unknown header blocks.
    const struct {
        std::uint8_t code;
        const char* message;
    } cases[] = {
        {4, "unknown header code, use newer version of tessary"},  // 1 to 3 are the extension, checksum and partition blocks
        {19, "unknown header code, use newer version of tessary"},
        {20, "incompatible file, use tessary v2.0"},
        {24, "incompatible file, use tessary v2.4"},
        {26, "incompatible file, use tessary v2.6"},
        {255, "incompatible file, use tessary v25.5"},
    };
    const auto good = run_codec(source_jpeg());
    ASSERT_TRUE(good.ok) << good.message;
    for (const auto& c : cases) {
        Bytes tsy = good.output;
        // The file was made with automatic settings and has no settings block, so its version code
        // is at index 2.
        tsy[2] = c.code;
        const auto result = run_codec(tsy);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.level, 2);
        EXPECT_EQ(result.message, c.message) << "code " << int(c.code);
    }
}

TEST(ContainerLayout, InputEndingBeforeTheCodeByteIsReported) {
    const Bytes block = settings_block({1, 1, 1, 1}, {2, 2, 2, 2});
    std::vector<Bytes> cases = {{'T', 'Y'}};
    // Lengths 1 to 8 cut the block short. Length 9 is a complete block, and still an error,
    // because the reader then looks for another code byte and finds none.
    for (std::size_t n = 1; n <= block.size(); ++n) {
        Bytes tsy = {'T', 'Y'};
        tsy.insert(tsy.end(), block.begin(), block.begin() + static_cast<long>(n));
        cases.push_back(tsy);
    }
    for (const Bytes& tsy : cases) {
        const auto result = run_codec(tsy);
        EXPECT_EQ(result.level, 2) << tsy.size() << " bytes";
        EXPECT_EQ(result.message, "unexpected end of data encountered") << tsy.size() << " bytes";
    }
}

TEST(ContainerLayout, SettingsOutOfRangeNameTheFirstOffendingComponent) {
    // Valid thresholds are 0 to 10 and valid counts 1 to 49. In the third case components 1 and 2
    // are both wrong, with 11 and 12, and the message must give the 11.
    const struct {
        Bytes block;
        const char* message;
    } cases[] = {
        {settings_block({5, 5, 5, 5}, {0, 10, 10, 10}), "(segment count 0, noise threshold 5)"},
        {settings_block({0, 0, 0, 0}, {1, 1, 50, 0}), "(segment count 50, noise threshold 0)"},
        {settings_block({6, 11, 12, 6}, {10, 10, 10, 10}), "(segment count 10, noise threshold 11)"},
        {settings_block({6, 6, 6, 255}, {10, 10, 10, 255}), "(segment count 255, noise threshold 255)"},
    };
    const auto good = run_codec(source_jpeg());
    ASSERT_TRUE(good.ok) << good.message;
    for (const auto& c : cases) {
        for (bool first_of_two : {false, true}) {
            Bytes tsy = good.output;
            if (first_of_two) {  // a later valid block does not excuse it
                const Bytes valid = settings_block({6, 6, 6, 6}, {10, 10, 10, 10});
                tsy.insert(tsy.begin() + 2, valid.begin(), valid.end());
            }
            // Also inserted at offset 2, so the bad block ends up in front of the valid one. Each
            // block must be checked as it is read, not just the one that wins.
            tsy.insert(tsy.begin() + 2, c.block.begin(), c.block.end());
            const auto result = run_codec(tsy);
            EXPECT_EQ(result.level, 2);
            EXPECT_EQ(result.message, std::string("compression settings out of range ") + c.message);
        }
    }
}

TEST(ContainerLayout, SettingsAtTheEdgesOfTheirRangesRoundTrip) {
    const Bytes jpeg = source_jpeg();
    // The second set swaps the limits of the first, so every component is tried at both ends of
    // both ranges.
    for (const auto& options : {with_settings({0, 10, 0, 10}, {1, 49, 1, 49}), with_settings({10, 0, 10, 0}, {49, 1, 49, 1})}) {
        const auto coded = run_codec(jpeg, options);
        ASSERT_TRUE(coded.ok) << coded.message;
        const auto back = run_codec(coded.output);
        ASSERT_TRUE(back.ok) << back.message;
        EXPECT_EQ(back.output, jpeg);
    }
}

TEST(ContainerLayout, TrailingDataIsRestoredWhenPresentAndEmptyWhenAbsent) {
    const Bytes with_trailing = source_jpeg();
    const Bytes parts_trailing = test_support::split_jpeg_segments(with_trailing).trailing;
    ASSERT_FALSE(parts_trailing.empty());
    // Taking the trailing bytes off the end leaves the same image, so the two inputs differ only
    // in what follows it.
    const Bytes without(with_trailing.begin(), with_trailing.end() - static_cast<long>(parts_trailing.size()));
    for (const Bytes& jpeg : {with_trailing, without}) {
        const auto coded = run_codec(jpeg);
        ASSERT_TRUE(coded.ok) << coded.message;
        tessary::CodecContext ctx;
        test_support::start_in_memory(ctx, coded.output);
        ASSERT_TRUE(tessary::uncompress_from_tsy(ctx)) << ctx.report.message;
        // For the shortened JPEG both sides must be empty.
        EXPECT_EQ(ctx.image.trailing_data, test_support::split_jpeg_segments(jpeg).trailing);
        test_support::finish_in_memory(ctx);
        const auto back = run_codec(coded.output);
        ASSERT_TRUE(back.ok) << back.message;
        EXPECT_EQ(back.output, jpeg);
    }
}

// Where each scan's data ends (its next marker starts), and the number of the
// RST marker that would come next there.
struct ScanEnd {
    std::size_t offset;
    std::uint8_t next_rst;
};
std::vector<ScanEnd> scan_data_ends(const Bytes& jpeg) {
    std::vector<ScanEnd> ends;
    // Starts behind the two-byte SOI marker, which split_jpeg_segments doesn't return as a
    // segment.
    std::size_t p = 2;
    for (const Bytes& s : test_support::split_jpeg_segments(jpeg).segments) {
        // Moves past the segment's header. For an SOS that is where the scan data begins, and the
        // loop below leaves p at the next marker, so the following segment is counted from the
        // right place.
        p += s.size();
        if (s[1] != 0xDA) continue;
        int rst = 0;
        // Scan data goes on over FF 00, a stuffed data byte, and over FF D0 to FF D7, the restart
        // markers. Any other byte after FF ends it.
        for (; !(jpeg[p] == 0xFF && jpeg[p + 1] != 0 && (jpeg[p + 1] & 0xF8) != 0xD0); ++p)
            rst += jpeg[p] == 0xFF && (jpeg[p + 1] & 0xF8) == 0xD0;
        // Restart markers number from 0 to 7 and start over: after 3 of them D3 comes next, after
        // 9 it is D1.
        ends.push_back({p, static_cast<std::uint8_t>(0xD0 + rst % 8)});
    }
    return ends;
}

// Stray RST markers after the last data of a scan: one byte per scan.
TEST(ContainerLayout, RestartErrorCountsAreOneBytePerScan) {
    const Bytes clean = test_support::read_file(test_support::golden_dir() + "/small_gray_prog_rst.jpg");
    const std::vector<ScanEnd> ends = scan_data_ends(clean);
    // With three scans or more the first and last are different, and at least one between them
    // must get a count of 0.
    ASSERT_GE(ends.size(), 3u);
    Bytes jpeg = clean;  // two RSTs after the last scan, one after the first
    const std::uint8_t last = ends.back().next_rst;
    // The second marker continues the cycle, so a D7 is followed by D0.
    const Bytes two = {0xFF, last, 0xFF, static_cast<std::uint8_t>(0xD0 + (last - 0xD0 + 1) % 8)};
    const Bytes one = {0xFF, ends.front().next_rst};
    // The later position is filled first. Inserting at the front would shift the data and make the
    // last scan's offset wrong.
    jpeg.insert(jpeg.begin() + static_cast<long>(ends.back().offset), two.begin(), two.end());
    jpeg.insert(jpeg.begin() + static_cast<long>(ends.front().offset), one.begin(), one.end());

    const auto coded = run_codec(jpeg);
    ASSERT_TRUE(coded.ok) << coded.message;
    const BodyStart start = decode_body_start(coded.output, 3);
    EXPECT_EQ(start.rst_flag, 1);
    // With three scans this becomes 1, 0, 2.
    Bytes expected(ends.size(), 0);
    expected.front() = 1;
    expected.back() = 2;
    EXPECT_EQ(start.rst_counts, expected);
    const auto back = run_codec(coded.output);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(back.output, jpeg);

    // The unchanged file has restart markers in their proper places, and these are no errors, so
    // the flag is 0 and no counts are stored.
    const auto plain = run_codec(clean);
    ASSERT_TRUE(plain.ok) << plain.message;
    EXPECT_EQ(decode_body_start(plain.output, 3).rst_flag, 0);
}

TEST(ContainerLayout, AnUndeterminedPadBitIsStoredAsOne) {
    tessary::CodecContext ctx;
    prepare_compression(ctx, source_jpeg());
    // Set after the earlier steps have run, so that compress_to_tsy meets a pad bit that was never
    // determined.
    ctx.image.pad_bit = 0xFF;
    ASSERT_TRUE(tessary::compress_to_tsy(ctx)) << ctx.report.message;
    EXPECT_EQ(ctx.image.pad_bit, 0xFF) << "compression leaves the image as it found it";
    const Bytes tsy = test_support::finish_in_memory(ctx).output;
    EXPECT_EQ(decode_body_start(tsy, 3).pad_bit, 1);

    // The same context serves the other direction once finish_in_memory has closed the first run.
    test_support::start_in_memory(ctx, tsy);
    ASSERT_TRUE(tessary::uncompress_from_tsy(ctx)) << ctx.report.message;
    EXPECT_EQ(ctx.image.pad_bit, 1);
    test_support::finish_in_memory(ctx);
}

TEST(ContainerLayout, CompressedSizeIsTheWholeFileInBothDirections) {
    tessary::CodecContext ctx;
    prepare_compression(ctx, source_jpeg());
    ASSERT_TRUE(tessary::compress_to_tsy(ctx));
    // Includes the plain leading bytes as well as the coded body, which is why it can be compared
    // with the size of the output.
    const int written = ctx.image.compressed_size;
    const Bytes tsy = test_support::finish_in_memory(ctx).output;
    EXPECT_EQ(written, static_cast<int>(tsy.size()));

    test_support::start_in_memory(ctx, tsy);
    ASSERT_TRUE(tessary::uncompress_from_tsy(ctx));
    EXPECT_EQ(ctx.image.compressed_size, static_cast<int>(tsy.size()));
    test_support::finish_in_memory(ctx);
}

// The container step only reads the image: coding the same state again, with
// or without -d, gives the same bytes.
TEST(ContainerLayout, TheContainerStepCodesTheSameStateTwiceAlike) {
    for (const char* name : {"small_420_com_trailing.jpg", "small_gray_prog_rst.jpg", "small_444_opt_rst.jpg"}) {
        for (bool discard_meta : {false, true}) {
            SCOPED_TRACE(testing::Message() << name << (discard_meta ? " with -d" : ""));
            CodecOptions options;
            options.discard_meta = discard_meta;
            const Bytes jpeg = test_support::read_file(test_support::golden_dir() + "/" + name);
            tessary::CodecContext ctx;
            prepare_compression(ctx, jpeg, options);
            // With -d the container step drops segments from what it writes. The copy shows that
            // it filters a header of its own and leaves this one alone.
            const Bytes header = ctx.image.header_data;
            ASSERT_TRUE(tessary::compress_to_tsy(ctx)) << ctx.report.message;
            // A copy, since the writer it comes from is replaced before the second run.
            const Bytes first = ctx.output_writer->view();
            EXPECT_EQ(ctx.image.header_data, header);
            // A fresh writer makes the second output start empty instead of following the first.
            ctx.output_writer = std::make_unique<tessary::Writer>();
            ASSERT_TRUE(tessary::compress_to_tsy(ctx)) << ctx.report.message;
            EXPECT_EQ(ctx.output_writer->view(), first);
            // Ties the step run by hand to a complete run of the codec with the same options.
            EXPECT_EQ(first, run_codec(jpeg, options).output);
            test_support::finish_in_memory(ctx);
        }
    }
}

// A failure after the version byte leaves only the plain leading bytes.
TEST(ContainerLayout, AFailedCompressionWritesNoBody) {
    CodecOptions options = with_settings({6, 6, 6, 6}, {10, 10, 10, 10});
    tessary::CodecContext ctx;
    prepare_compression(ctx, source_jpeg(), options);
    // Switched on only now, so the step below is what filters the header, after the broken segment
    // has been added.
    ctx.discard_meta = true;
    // A comment segment that claims 0x40 = 64 bytes but ends after three of them, which makes the
    // filter refuse the header.
    const Bytes broken = {0xFF, 0xFE, 0x00, 0x40, 1};
    ctx.image.header_data.insert(ctx.image.header_data.end(), broken.begin(), broken.end());
    EXPECT_FALSE(tessary::compress_to_tsy(ctx));
    const auto result = test_support::finish_in_memory(ctx);
    EXPECT_EQ(result.level, 2);
    // The settings block and version code are already out when the header is refused, hence these
    // 12 bytes and nothing behind them.
    EXPECT_EQ(result.output, (Bytes{'T', 'Y', 0, 6, 6, 6, 6, 10, 10, 10, 10, 25}));
}

TEST(ContainerLayout, ByteStringsAndFlagsRoundTrip) {
    Bytes all_values;
    // 600 bytes make a string whose length doesn't fit in one byte.
    for (int i = 0; i < 600; ++i) all_values.push_back(static_cast<std::uint8_t>((i * 37) ^ (i >> 3)));
    const std::vector<Bytes> strings = {{}, {0}, {255}, {1, 1, 1, 1, 1}, all_values};
    tessary::Writer out;
    {
        tessary::ArithmeticEncoder coder(out);
        for (const Bytes& s : strings) {
            tessary::encode_bytes(coder, s.data(), static_cast<int>(s.size()));
            // The flags between the strings are 0, 1, 1, 1, 0 for sizes 0, 1, 1, 5 and 600. They
            // show that each string ends exactly where the next item begins.
            tessary::encode_flag(coder, static_cast<int>(s.size() % 2));
        }
        // Writes out what the encoder still holds. The reader below takes its bytes from `out`, so
        // it must come after this.
        coder.finish();
    }
    tessary::Reader in(out.view());
    tessary::ArithmeticDecoder coder(in);
    for (const Bytes& s : strings) {
        EXPECT_EQ(tessary::decode_bytes(coder), s);
        EXPECT_EQ(tessary::decode_flag(coder), static_cast<int>(s.size() % 2));
    }
    EXPECT_FALSE(coder.corrupt());
}

// A flag is coded with probability 1/2: one bit, then the termination bits 0 1.
TEST(ContainerLayout, AFlagAloneCodesOneBit) {
    tessary::Writer zero, one;
    {
        // Neither coder calls finish(), yet the expected bytes include the termination bits, so
        // leaving this scope has to complete the output.
        tessary::ArithmeticEncoder a(zero), b(one);
        tessary::encode_flag(a, 0);
        tessary::encode_flag(b, 1);
    }
    // The bits 0 0 1 filled up with zeros are 0010 0000. With the flag set they are 1 0 1, or 1010
    // 0000.
    EXPECT_EQ(zero.view(), (Bytes{0x20}));
    EXPECT_EQ(one.view(), (Bytes{0xA0}));
}

}  // namespace
