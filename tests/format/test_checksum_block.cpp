// The checksum block before the version code: the length and CRC-32C of the
// JPEG a file restores to, written only on request, checked by every
// decompression (also the reverse run of a verification), kept through the
// verification of a decompression, and read by inspect without the body.
#include <gtest/gtest.h>

#include <string>

#include "container.h"
#include "codec/codec_context.h"
#include "codec/pipeline.h"
#include "format/checksum_block.h"
#include "format/container_testing.h"
#include "format/crc32c.h"
#include "jpeg/meta_filter.h"
#include "streams/reader.h"
#include "streams/writer.h"
#include "tessary/tessary.h"
#include "test_support.h"

namespace {

using test_support::Bytes;

Bytes fixture(const std::string& name) {
    return test_support::read_file(test_support::fixtures_dir() + "/jpeg/" + name);
}

// One bit at a time, the definition itself.
std::uint32_t bitwise_crc32c(const Bytes& data) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0x82F63B78 : 0);
    }
    return ~crc;
}

TEST(Crc32c, KnownValues) {
    Bytes counting(32);
    for (int i = 0; i < 32; ++i) counting[i] = static_cast<std::uint8_t>(i);
    const struct {
        Bytes data;
        std::uint32_t crc;
    } cases[] = {
        {{}, 0},
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xE3069283},
        {Bytes(32, 0x00), 0x8A9136AA},  // the test vectors of RFC 3720
        {Bytes(32, 0xFF), 0x62A8AB43},
        {counting, 0x46DD794E},
    };
    for (const auto& c : cases) EXPECT_EQ(tessary::crc32c(c.data.data(), c.data.size()), c.crc);
}

// Every length and start around the eight-byte steps, and continued in two
// pieces cut anywhere.
TEST(Crc32c, MatchesTheBitwiseDefinitionInPieces) {
    Bytes data(100);
    std::uint32_t state = 12345;
    for (auto& byte : data) byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16);
    for (std::size_t start = 0; start < 9; ++start)
        for (std::size_t end = start; end <= data.size(); ++end) {
            const Bytes piece(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(end));
            const std::uint32_t whole = bitwise_crc32c(piece);
            ASSERT_EQ(tessary::crc32c(piece.data(), piece.size()), whole) << start << ".." << end;
            const std::size_t cut = (start + end) / 2;
            const std::uint32_t first = tessary::crc32c(data.data() + start, cut - start);
            ASSERT_EQ(tessary::crc32c(data.data() + cut, end - cut, first), whole) << start << ".." << end;
        }
}

Bytes compressed(const Bytes& jpeg, tessary::Options options) {
    Bytes tsy;
    const tessary::Result result = tessary::compress(jpeg.data(), jpeg.size(), tsy, options);
    EXPECT_TRUE(result.ok()) << result.message;
    return tsy;
}

tessary::Options with_checksum(bool checksum = true) {
    tessary::Options options;
    options.checksum = checksum;
    return options;
}

Bytes block_of(const Bytes& jpeg) {
    const std::uint64_t length = jpeg.size();
    const std::uint32_t crc = bitwise_crc32c(jpeg);
    Bytes block = {tessary::CHECKSUM_BLOCK_CODE};
    for (int i = 7; i >= 0; --i) block.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    for (int i = 3; i >= 0; --i) block.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return block;
}

// Offset of the version code: past the settings and extension blocks.
std::size_t version_offset(const Bytes& tsy) {
    std::size_t at = 2;
    while (at < tsy.size() && tsy[at] != 25) {
        if (tsy[at] == 0)
            at += 9;
        else if (tsy[at] == 1)
            at += (tsy[at + 1] & 1) ? 6 : 2;
        else if (tsy[at] == tessary::CHECKSUM_BLOCK_CODE)
            at += tessary::CHECKSUM_BLOCK_SIZE;
        else
            break;
    }
    return at;
}

Bytes with_bytes_at(const Bytes& tsy, std::size_t offset, const Bytes& bytes) {
    Bytes out = tsy;
    out.insert(out.begin() + static_cast<long>(offset), bytes.begin(), bytes.end());
    return out;
}

struct Decompressed {
    tessary::Result result;
    Bytes jpeg;
};

Decompressed decompressed(const Bytes& tsy, tessary::Options options = tessary::Options()) {
    Decompressed out;
    out.result = tessary::decompress(tsy.data(), tsy.size(), out.jpeg, options);
    return out;
}

// The block is the only difference, and only when asked for: right before
// the version code, after the settings and extension blocks.
TEST(ChecksumBlock, IsTheOnlyDifferenceAndComesRightBeforeTheVersionCode) {
    const struct {
        const char* jpeg;
        bool fixed_settings;
    } cases[] = {
        {"baseline_420_q75.jpg", false}, {"prog_420_default.jpg", true},   {"refine_limit_grain_420.jpg", false},
        {"nodht_420.jpg", true},         {"cmyk_progressive.jpg", false}, {"trailing_jpeg.jpg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jpeg);
        const Bytes jpeg = fixture(c.jpeg);
        tessary::Options plain;
        plain.use_fixed_settings = c.fixed_settings;
        plain.settings = tessary::Settings{{7, 8, 9, 10}, {5, 4, 3, 2}};
        tessary::Options checked = plain;
        checked.checksum = true;
        checked.verify = true;  // the reverse run proves the block too
        const Bytes without = compressed(jpeg, plain);
        const Bytes with = compressed(jpeg, checked);
        EXPECT_EQ(with, with_bytes_at(without, version_offset(without), block_of(jpeg)));
        const Decompressed back = decompressed(with, with_checksum(false));
        ASSERT_TRUE(back.result.ok()) << back.result.message;
        EXPECT_TRUE(back.jpeg == jpeg);
        // The verification of the decompression compresses it again with the block.
        tessary::Options verified;
        verified.verify = true;
        EXPECT_TRUE(decompressed(with, verified).result.ok());
    }
}

// A TSY file brings its own block or none: the option only asks compression.
TEST(ChecksumBlock, DecompressionWithTheOptionAddsNothing) {
    const Bytes jpeg = fixture("baseline_420_q75.jpg");
    const Bytes tsy = compressed(jpeg, tessary::Options());
    tessary::Options options = with_checksum();
    options.verify = true;
    const Decompressed back = decompressed(tsy, options);
    ASSERT_TRUE(back.result.ok()) << back.result.message;
    EXPECT_TRUE(back.jpeg == jpeg);
}

TEST(ChecksumBlock, AnyOtherLengthOrCrcFailsTheFileAndGivesNothing) {
    const Bytes jpeg = fixture("restart_3mcu.jpg");
    const Bytes tsy = compressed(jpeg, with_checksum());
    const std::size_t values = version_offset(tsy) - 12;  // past the block's code
    const std::string wrong_crc = "checksum mismatch, the restored data is damaged";
    const std::string size = std::to_string(jpeg.size());
    const struct {
        std::size_t byte;
        std::uint8_t flip;
        std::string message;
    } cases[] = {
        {values, 0x80, "checksum mismatch, restored " + size + " bytes instead of " + std::to_string(jpeg.size() + (std::uint64_t{1} << 63))},
        {values + 7, 0x01, "checksum mismatch, restored " + size + " bytes instead of " + std::to_string(jpeg.size() ^ 1)},
        {values + 8, 0x80, wrong_crc},
        {values + 11, 0x01, wrong_crc},
    };
    tessary::Options verified;
    verified.verify = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        Bytes damaged = tsy;
        damaged[c.byte] ^= c.flip;
        for (const tessary::Options& options : {tessary::Options(), verified}) {
            const Decompressed back = decompressed(damaged, options);
            EXPECT_EQ(back.result.level, tessary::Level::fatal);
            EXPECT_EQ(back.result.code, tessary::ErrorCode::corrupt_tsy);
            EXPECT_EQ(back.result.message, c.message);
            EXPECT_EQ(back.result.step, "Merging header & image data");
            EXPECT_TRUE(back.jpeg.empty());
        }
    }
}

// The reverse run of -ver reads the block the compression has just written
// and checks it: one that does not describe the JPEG fails the verification.
TEST(ChecksumBlock, TheVerificationOfACompressionChecksTheBlock) {
    for (const std::size_t damaged : {std::size_t{10}, std::size_t{14}}) {  // the length's, the CRC's last byte
        tessary::CodecContext ctx;
        test_support::start_in_memory(ctx, fixture("jt_prog_restart.jpg"));
        ctx.checksum.write = true;
        ASSERT_TRUE(tessary::run_steps(ctx, tessary::compress_steps(), nullptr)) << ctx.report.message;
        tessary::Writer& written = *ctx.output_writer;
        Bytes tsy = written.take_data();
        ASSERT_EQ(tsy[2], tessary::CHECKSUM_BLOCK_CODE);
        tsy[damaged] ^= 0x01;
        written.write_bytes(tsy.data(), tsy.size());
        EXPECT_FALSE(tessary::run_steps(ctx, tessary::verification_steps(tessary::FileType::jpeg), nullptr));
        EXPECT_EQ(std::string(ctx.report.message).rfind("checksum mismatch, ", 0), 0u) << ctx.report.message;
        test_support::finish_in_memory(ctx);
    }
}

TEST(ChecksumBlock, EndingInsideTheBlockIsReported) {
    const Bytes tsy = compressed(fixture("gray_q75.jpg"), with_checksum());
    ASSERT_EQ(tsy[2], tessary::CHECKSUM_BLOCK_CODE);
    for (std::size_t n = 3; n < 2 + tessary::CHECKSUM_BLOCK_SIZE + 1; ++n) {
        const Decompressed back = decompressed(Bytes(tsy.begin(), tsy.begin() + static_cast<long>(n)));
        EXPECT_EQ(back.result.message, "unexpected end of data encountered") << n << " bytes";
    }
}

// Like the other blocks: any number, in any order, and the last one counts.
TEST(ChecksumBlock, TheLastOfSeveralBlocksCounts) {
    const Bytes jpeg = fixture("refine_limit_grain_420.jpg");
    const Bytes tsy = compressed(jpeg, with_checksum());  // TY, 01 01 00 00 03 A9, block, 19 ...
    const std::size_t own = version_offset(tsy) - tessary::CHECKSUM_BLOCK_SIZE;
    ASSERT_EQ(own, 8u);
    Bytes wrong = block_of(jpeg);
    wrong.back() ^= 0x10;
    const struct {
        std::size_t offset;
        Bytes blocks;
        bool restores;
    } cases[] = {
        {2, wrong, true},  // replaced by the file's own block
        {own, wrong, true},
        {own + tessary::CHECKSUM_BLOCK_SIZE, wrong, false},
        {own + tessary::CHECKSUM_BLOCK_SIZE, {1, 1, 0, 0, 0x03, 0xA9}, true},
    };
    for (const auto& c : cases) {
        const Decompressed back = decompressed(with_bytes_at(tsy, c.offset, c.blocks));
        EXPECT_EQ(back.result.ok(), c.restores) << c.offset << ": " << back.result.message;
        if (c.restores) EXPECT_TRUE(back.jpeg == jpeg);
    }
}

// -d drops segments when compressing: the block holds what decompression
// gives. Dropping them when decompressing, the block is checked against the
// whole restoration.
TEST(ChecksumBlock, DescribesWhatDecompressionGivesUnderDiscardMeta) {
    const Bytes jpeg = fixture("meta_all.jpg");
    const Bytes stripped = tessary::jpeg_without_meta(jpeg);
    ASSERT_LT(stripped.size(), jpeg.size());
    tessary::Options discard = with_checksum();
    discard.discard_meta = true;
    discard.verify = true;
    const Bytes tsy_stripped = compressed(jpeg, discard);
    const std::size_t at = version_offset(tsy_stripped) - tessary::CHECKSUM_BLOCK_SIZE;
    EXPECT_EQ(Bytes(tsy_stripped.begin() + static_cast<long>(at), tsy_stripped.begin() + static_cast<long>(at) + 13),
              block_of(stripped));
    const Decompressed back = decompressed(tsy_stripped);
    ASSERT_TRUE(back.result.ok()) << back.result.message;
    EXPECT_TRUE(back.jpeg == stripped);

    const Bytes tsy = compressed(jpeg, with_checksum());
    tessary::Options drop;
    drop.discard_meta = true;
    const Decompressed dropped = decompressed(tsy, drop);
    ASSERT_TRUE(dropped.result.ok()) << dropped.result.message;
    EXPECT_TRUE(dropped.jpeg == stripped);
    drop.verify = true;
    EXPECT_TRUE(decompressed(tsy, drop).result.ok()) << decompressed(tsy, drop).result.message;
    Bytes damaged = tsy;
    damaged[version_offset(tsy) - 1] ^= 0x04;
    drop.verify = false;
    EXPECT_EQ(decompressed(damaged, drop).result.message, "checksum mismatch, the restored data is damaged");
}

// A file accepted with warnings that does not come back byte for byte holds
// the values of what it does come back to, so it still decompresses.
TEST(ChecksumBlock, FollowsAFileAcceptedWithWarnings) {
    const Bytes jpeg = fixture("warn_refine_no_limit.jpg");
    tessary::Options tolerant = with_checksum();
    tolerant.proceed_on_warnings = true;
    Bytes tsy;
    const tessary::Result result = tessary::compress(jpeg.data(), jpeg.size(), tsy, tolerant);
    ASSERT_TRUE(result.ok()) << result.message;
    ASSERT_FALSE(result.byte_exact);
    const Decompressed back = decompressed(tsy);
    ASSERT_TRUE(back.result.ok()) << back.result.message;
    const std::size_t at = version_offset(tsy) - tessary::CHECKSUM_BLOCK_SIZE;
    EXPECT_EQ(Bytes(tsy.begin() + static_cast<long>(at), tsy.begin() + static_cast<long>(at) + 13), block_of(back.jpeg));
    // Verified, the comparison names the difference, as without the block.
    tolerant.verify = true;
    const tessary::Result verified = tessary::compress(jpeg.data(), jpeg.size(), tsy, tolerant);
    EXPECT_EQ(verified.level, tessary::Level::fatal);
    EXPECT_EQ(verified.message.rfind("difference found at", 0), 0u) << verified.message;
}

TEST(ChecksumBlock, InspectTellsItsJpegSize) {
    const Bytes jpeg = fixture("cmyk_restart.jpg");
    const struct {
        bool checksum;
        std::uint64_t jpeg_size;
    } cases[] = {{false, 0}, {true, jpeg.size()}};
    for (const auto& c : cases) {
        const Bytes tsy = compressed(jpeg, with_checksum(c.checksum));
        tessary::ImageInfo info;
        ASSERT_TRUE(tessary::inspect(tsy.data(), tsy.size(), info).ok());
        EXPECT_EQ(info.has_checksum, c.checksum);
        EXPECT_EQ(info.jpeg_size, c.jpeg_size);
        EXPECT_EQ(info.components, 4);
    }
    tessary::ImageInfo info;
    ASSERT_TRUE(tessary::inspect(jpeg.data(), jpeg.size(), info).ok());
    EXPECT_FALSE(info.has_checksum);
    EXPECT_EQ(info.jpeg_size, 0u);
}

}  // namespace
