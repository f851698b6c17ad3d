// The extension block before the version code: written only for JPEGs whose
// coding depends on a correction-bit limit or on the typical Huffman tables
// without a DHT, read in any order with settings blocks, refused when it
// carries flags of a later format or ends early.
#include <gtest/gtest.h>

#include <string>

#include "container.h"
#include "codec/codec_context.h"
#include "codec/tsy_steps.h"
#include "format/container.h"
#include "format/extension_block.h"
#include "streams/reader.h"
#include "streams/writer.h"
#include "tessary/tessary.h"
#include "test_support.h"

namespace {

using test_support::Bytes;
using test_support::run_codec;

Bytes fixture(const std::string& name) {
    return test_support::read_file(test_support::fixtures_dir() + "/jpeg/" + name);
}

// The size of the extension block at `at`: its flags, the fields of the
// first flag byte, then those of the second.
std::size_t block_size(const Bytes& tsy, std::size_t at) {
    const std::uint8_t flags = tsy[at + 1];
    std::size_t size = 2 + ((flags & 1) ? 4 : 0) + ((flags & 8) ? 2 : 0) + ((flags & 0x20) ? 2 : 0);
    if (!(flags & 0x80)) return size;
    const std::uint8_t more = tsy[at + 2];
    size += 1;
    if (more & 1) size += 2 + 4 * (std::size_t{tsy[at + size]} << 8 | tsy[at + size + 1]);
    if (more & 2) {
        const std::size_t places = std::size_t{tsy[at + size]} << 8 | tsy[at + size + 1];
        size += 2;
        for (std::size_t i = 0; i < places; ++i) {
            std::size_t length = 0;
            for (int k = 0; k < 4; ++k) length = length << 8 | tsy[at + size + 4 + k];
            size += 8 + length;
        }
    }
    return size;
}

// The plain bytes after "TY" up to and including the version code.
Bytes leading_bytes(const Bytes& tsy) {
    std::size_t end = 2;
    while (end < tsy.size() && tsy[end] != 25) {
        if (tsy[end] == 0)
            end += 9;
        else if (tsy[end] == 1)
            end += block_size(tsy, end);
        else
            break;
    }
    return Bytes(tsy.begin() + 2, tsy.begin() + static_cast<long>(end + 1));
}

Bytes compressed(const Bytes& jpeg, const tessary::Options& options = tessary::Options()) {
    Bytes tsy;
    const tessary::Result result = tessary::compress(jpeg.data(), jpeg.size(), tsy, options);
    EXPECT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(result.level, tessary::Level::none) << result.message;
    return tsy;
}

TEST(ExtensionBlock, IsWrittenOnlyForFilesThatNeedIt) {
    const struct {
        const char* jpeg;
        Bytes leading;
    } cases[] = {
        {"refine_limit_grain_420.jpg", {1, 1, 0, 0, 0x03, 0xA9, 25}},  // libjpeg's 937
        {"refine_limit_grain_restart.jpg", {1, 1, 0, 0, 0x03, 0xAA, 25}},
        {"refine_limit_511.jpg", {1, 1, 0, 0, 0x01, 0xFF, 25}},
        {"nodht_420.jpg", {1, 2, 25}},
        {"padbyte_restart.jpg", {1, 4, 25}},
        {"padbyte_refine_limit.jpg", {1, 5, 0, 0, 0x03, 0xAB, 25}},
        {"dc_drift_420.jpg", {1, 8, 0x0A, 0xE9, 25}},  // luma DC up to 2793
        {"dc_drift_q100.jpg", {1, 8, 0x5D, 0xF9, 25}},
        {"zero_runs_420.jpg", {1, 0x10, 25}},
        {"zero_runs_restart.jpg", {1, 0x10, 25}},
        {"eob_cap_31.jpg", {1, 0x20, 0, 31, 25}},
        {"scan_end_pad_prog.jpg", {1, 0x40, 25}},
        // A limit per refinement scan, in the second flag byte's field.
        {"refine_limits_120.jpg", {1, 0x80, 1, 0, 2, 0, 0, 0x03, 0xAB, 0, 0, 0x03, 0xA3, 25}},
        {"refine_limits_gray.jpg", {1, 0x80, 1, 0, 2, 0, 0, 0x01, 0xFF, 0, 0, 0x03, 0xAB, 25}},
        // Bytes between scans: places of scan, fill bytes, other bytes.
        {"between_scans_eoi.jpg", {1, 0x80, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3, 25}},
        {"between_scans_fill.jpg", {1, 0x80, 2, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 25}},
        {"between_scans_prog.jpg", {1, 0x80, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 3, 0x5A, 0x5A, 0xA5, 0, 2,
                                    0, 2,    0, 0, 0, 0, 0, 4, 0, 1, 0, 0, 0, 2,    0x99, 0xFF, 25}},
        {"between_scans_restart.jpg", {1, 0x80, 2, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0xFF, 25}},
        {"baseline_420_q75.jpg", {25}},
        {"prog_noise_q95.jpg", {25}},
    };
    tessary::Options verified;
    verified.verify = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jpeg);
        const Bytes jpeg = fixture(c.jpeg);
        const Bytes tsy = compressed(jpeg, verified);
        EXPECT_EQ(leading_bytes(tsy), c.leading);
        Bytes back;
        ASSERT_TRUE(tessary::decompress(tsy.data(), tsy.size(), back, verified).ok());
        EXPECT_TRUE(back == jpeg);
    }
}

TEST(ExtensionBlock, FollowsTheSettingsBlock) {
    tessary::Options options;
    options.use_fixed_settings = true;
    options.settings = tessary::Settings{{3, 4, 5, 6}, {5, 4, 3, 2}};
    const Bytes jpeg = fixture("refine_limit_grain_444.jpg");
    const Bytes tsy = compressed(jpeg, options);
    EXPECT_EQ(leading_bytes(tsy), (Bytes{0, 5, 4, 3, 2, 3, 4, 5, 6, 1, 1, 0, 0, 0x03, 0xA9, 25}));
    const auto back = run_codec(tsy);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_TRUE(back.output == jpeg);
}

// What the reader takes from the plain bytes of a TSY file.
struct ReadBlocks {
    bool ok;
    std::string message;
    std::uint32_t limit;
    bool standard_tables;
};

ReadBlocks read_blocks(const Bytes& tsy) {
    tessary::CodecContext ctx;
    test_support::start_in_memory(ctx, tsy);
    const bool ok = tessary::uncompress_from_tsy(ctx);
    ReadBlocks read{ok, ctx.report.message, ctx.image.refinement_limit, ctx.image.standard_huffman_tables};
    test_support::finish_in_memory(ctx);
    return read;
}

Bytes with_blocks_at(const Bytes& tsy, std::size_t offset, const Bytes& blocks) {
    Bytes out = tsy;
    out.insert(out.begin() + static_cast<long>(offset), blocks.begin(), blocks.end());
    return out;
}

TEST(ExtensionBlock, TheLastOfSeveralBlocksWins) {
    tessary::Options options;
    options.use_fixed_settings = true;
    options.settings = tessary::Settings{{10, 10, 10, 10}, {6, 6, 6, 6}};
    const Bytes jpeg = fixture("refine_limit_grain_420.jpg");
    const Bytes tsy = compressed(jpeg, options);  // TY, settings, 01 01 00 00 03 A9, 19 ...
    const Bytes settings = {0, 6, 6, 6, 6, 10, 10, 10, 10};
    ASSERT_EQ(leading_bytes(tsy), with_blocks_at({1, 1, 0, 0, 0x03, 0xA9, 25}, 0, settings));
    const struct {
        std::size_t offset;
        Bytes blocks;
        std::uint32_t limit;
        bool standard_tables;
    } cases[] = {
        {2, {1, 3, 0, 0, 0, 5}, 937, false},  // replaced by the file's own block
        {2, {1, 2, 1, 2}, 937, false},
        {11, settings, 937, false},  // between the file's two blocks
        {17, settings, 937, false},  // after both
        {17, {1, 2}, tessary::NO_REFINEMENT_LIMIT, true},
        {17, {1, 1, 0, 0, 0, 5, 1, 3, 0, 0, 1, 0}, 256, true},
    };
    for (const auto& c : cases) {
        const Bytes changed = with_blocks_at(tsy, c.offset, c.blocks);
        const ReadBlocks read = read_blocks(changed);
        ASSERT_TRUE(read.ok) << read.message;
        EXPECT_EQ(read.limit, c.limit);
        EXPECT_EQ(read.standard_tables, c.standard_tables);
        // Only the file's own limit brings the JPEG back.
        const auto back = run_codec(changed);
        EXPECT_EQ(back.ok && back.output == jpeg, c.limit == 937) << back.message;
    }
}

TEST(ExtensionBlock, UnknownFlagsAndShortBlocksAreRefused) {
    const Bytes tsy = compressed(fixture("baseline_420_q75.jpg"));
    const struct {
        Bytes front;  // after "TY", before the file's version code
        const char* message;
    } cases[] = {
        {{1, 0x80, 0x80}, "unknown header code, use newer version of tessary"},
        {{1, 0x80, 0x40}, "unknown header code, use newer version of tessary"},
        {{1, 0x81, 0x10, 0, 0, 3, 0xA9}, "unknown header code, use newer version of tessary"},
        {{4}, "unknown header code, use newer version of tessary"},  // 2 and 3 are the checksum and partition blocks
    };
    for (const auto& c : cases) {
        const auto result = run_codec(with_blocks_at(tsy, 2, c.front));
        EXPECT_EQ(result.level, 2);
        EXPECT_EQ(result.message, c.message);
    }
    // Every field in flag-bit order: the limit, the DC bound, the longest run.
    // Then those of the second flag byte: the list of limits per scan.
    const Bytes whole = {'T', 'Y', 1, 0xA9, 1, 0, 0,    3, 0xA9, 0x0A, 0xE9, 0,
                         31,  0,   2, 0,    0, 1, 0xFF, 0, 0,    3,    0xAB};
    for (std::size_t n = 3; n <= whole.size(); ++n) {
        const auto result = run_codec(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
        EXPECT_EQ(result.level, 2) << n << " bytes";
        EXPECT_EQ(result.message, "unexpected end of data encountered") << n << " bytes";
    }
}

// A stored limit is taken as it stands: other values cut the runs elsewhere
// (or need run symbols the tables lack), but the file is never lost silently.
TEST(ExtensionBlock, OtherLimitsDoNotRestoreTheJpeg) {
    const Bytes jpeg = fixture("refine_limit_grain_420.jpg");  // only 937 explains it
    const Bytes tsy = compressed(jpeg);
    ASSERT_EQ(leading_bytes(tsy), (Bytes{1, 1, 0, 0, 0x03, 0xA9, 25}));
    for (const std::uint32_t limit : {0u, 1u, 936u, 938u, 100000u, 0xFFFFFFFEu}) {
        SCOPED_TRACE(limit);
        Bytes changed = tsy;
        for (int i = 0; i < 4; ++i) changed[4 + i] = static_cast<std::uint8_t>(limit >> (24 - 8 * i));
        const auto back = run_codec(changed);
        EXPECT_FALSE(back.ok && back.output == jpeg);
    }
}

// A stored DC bound is taken as it stands within the range the models are
// made for; outside it the file is corrupt.
TEST(ExtensionBlock, DcBoundsBeyondTheModelsAreRefused) {
    const Bytes jpeg = fixture("dc_drift_420.jpg");
    const Bytes tsy = compressed(jpeg);
    ASSERT_EQ(leading_bytes(tsy), (Bytes{1, 8, 0x0A, 0xE9, 25}));
    const struct {
        std::uint16_t bound;
        const char* message;  // nullptr: any outcome but a crash
    } cases[] = {
        {0, "compressed data is corrupt or truncated"},      {31744, "compressed data is corrupt or truncated"},
        {0xFFFF, "compressed data is corrupt or truncated"}, {1, nullptr},
        {128, nullptr},                                      {2792, nullptr},
        {4096, nullptr},                                     {31743, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        Bytes changed = tsy;
        changed[4] = static_cast<std::uint8_t>(c.bound >> 8);
        changed[5] = static_cast<std::uint8_t>(c.bound);
        const auto back = run_codec(changed);
        if (c.message) {
            EXPECT_EQ(back.level, 2);
            EXPECT_EQ(back.message, c.message);
        }
    }
    // A file without one: a bound above its own makes its DC values decode
    // through other models, one below changes nothing.
    const Bytes plain_jpeg = fixture("baseline_420_q75.jpg");
    const Bytes plain = compressed(plain_jpeg);
    EXPECT_FALSE(run_codec(with_blocks_at(plain, 2, {1, 8, 0x7B, 0xFF})).output == plain_jpeg);
    EXPECT_TRUE(run_codec(with_blocks_at(plain, 2, {1, 8, 0, 1})).output == plain_jpeg);
    const Bytes whole = {'T', 'Y', 1, 8, 0x0A};
    const auto result = run_codec(whole);
    EXPECT_EQ(result.message, "unexpected end of data encountered");
}

// A stored longest run of 0 is corrupt; any other, in either kind of scan,
// gives another JPEG or an encode error.
TEST(ExtensionBlock, RunCapsAreTakenAsStored) {
    const Bytes jpeg = fixture("eob_cap_31.jpg");
    const Bytes tsy = compressed(jpeg);
    ASSERT_EQ(leading_bytes(tsy), (Bytes{1, 0x20, 0, 31, 25}));
    for (const std::uint16_t cap : {0x0000, 0x8000, 0x0001, 0x001E, 0x0020, 0x7FFF, 0x801F, 0xFFFF}) {
        SCOPED_TRACE(cap);
        Bytes changed = tsy;
        changed[4] = static_cast<std::uint8_t>(cap >> 8);
        changed[5] = static_cast<std::uint8_t>(cap);
        const auto back = run_codec(changed);
        if ((cap & 0x7FFF) == 0) EXPECT_EQ(back.message, "compressed data is corrupt or truncated");
        if (cap != 0x801F) EXPECT_FALSE(back.ok && back.output == jpeg);
    }
}

// A list of limits per refinement scan is bounded by the scans and by the
// bytes the file holds; other limits in it give another JPEG, never a crash.
TEST(ExtensionBlock, ListsOfLimitsAreBounded) {
    const Bytes jpeg = fixture("refine_limits_120.jpg");
    const Bytes tsy = compressed(jpeg);
    ASSERT_EQ(leading_bytes(tsy), (Bytes{1, 0x80, 1, 0, 2, 0, 0, 0x03, 0xAB, 0, 0, 0x03, 0xA3, 25}));
    Bytes plain = tsy;  // without the block
    plain.erase(plain.begin() + 2, plain.begin() + 15);
    const auto with_list = [&plain](const Bytes& list) {
        Bytes block = list;
        block.insert(block.begin(), {1, 0x80, 1});
        return with_blocks_at(plain, 2, block);
    };
    ASSERT_TRUE(run_codec(with_list({0, 2, 0, 0, 3, 0xAB, 0, 0, 3, 0xA3})).output == jpeg);
    const struct {
        Bytes list;
        const char* message;  // nullptr: any outcome but a crash
    } cases[] = {
        {{0, 0}, "compressed data is corrupt or truncated"},
        {{0, 3, 0, 0, 3, 0xAB, 0, 0, 3, 0xA3, 0, 0, 3, 0xA3},
         "compressed data is corrupt or truncated"},  // 2 scans
        {{0xFF, 0xFF, 0, 0, 3, 0xAB}, "unexpected end of data encountered"},
        {{0, 1, 0, 0, 3, 0xAB}, nullptr},  // the second scan without a limit
        {{0, 2, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
        {{0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, nullptr},
        {{0, 2, 0, 0, 3, 0xA3, 0, 0, 3, 0xAB}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.list));
        const auto back = run_codec(with_list(c.list));
        EXPECT_FALSE(back.ok && back.output == jpeg);
        if (c.message) {
            EXPECT_EQ(back.level, 2);
            EXPECT_EQ(back.message, c.message);
        }
    }
}

// The places of bytes between scans are bounded by the scans and by the bytes
// the file holds, and must be in scan order; other bytes in them give
// another JPEG, never a crash.
TEST(ExtensionBlock, BytesBetweenScansAreBounded) {
    const Bytes jpeg = fixture("between_scans_eoi.jpg");  // one sequential scan
    const Bytes tsy = compressed(jpeg);
    const Bytes own = {1, 0x80, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3};
    ASSERT_EQ(leading_bytes(tsy), with_blocks_at({25}, 0, own));
    Bytes plain = tsy;  // without the block
    plain.erase(plain.begin() + 2, plain.begin() + 2 + static_cast<long>(own.size()));
    const auto with_places = [&plain](const Bytes& places) {
        Bytes block = places;
        block.insert(block.begin(), {1, 0x80, 2});
        return with_blocks_at(plain, 2, block);
    };
    ASSERT_TRUE(run_codec(with_places({0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3})).output == jpeg);
    const char* corrupt = "compressed data is corrupt or truncated";
    const char* truncated = "unexpected end of data encountered";
    const struct {
        const char* name;
        Bytes places;
        const char* message;  // nullptr: any outcome but a crash
    } cases[] = {
        {"no place", {0, 0}, corrupt},
        {"a place with nothing", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, corrupt},
        {"places out of order", {0, 2, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, corrupt},
        {"bytes of a scan the image lacks", {0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 7}, corrupt},
        {"fill of a scan the image lacks", {0, 1, 0, 1, 0, 1, 0, 0, 0, 0}, corrupt},
        {"more places than the file holds", {0x10, 0, 0, 0, 0, 1, 0, 0, 0, 0}, truncated},
        {"more bytes than the file holds", {0, 1, 0, 0, 0, 0, 0x7F, 0, 0, 0, 1}, truncated},
        {"other bytes", {0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2}, nullptr},
        {"fill instead", {0, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto back = run_codec(with_places(c.places));
        EXPECT_FALSE(back.ok && back.output == jpeg);
        if (c.message) {
            EXPECT_EQ(back.level, 2);
            EXPECT_EQ(back.message, c.message);
        }
    }
}

// Every field written comes back, the second flag byte's after the first's.
TEST(ExtensionBlock, EveryFieldIsReadAsWritten) {
    tessary::CodecContext ctx;
    tessary::ImageState& image = ctx.image;
    image.refinement_limit = 937;
    image.wide_dc = 2793;
    image.eob_run_cap = 31;
    image.refinement_limits = {511, tessary::NO_REFINEMENT_LIMIT, 939};
    tessary::Writer out;
    tessary::write_extension_block(image, out);
    const Bytes written = out.view();
    const Bytes expected = {
        1, 0xA9, 1,                              // code, flags, flags 8 and up
        0, 0,    3, 0xA9, 0x0A, 0xE9, 0,    31,  // limit, DC bound, longest run
        0, 3,                                    // three limits per scan
        0, 0,    1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 3, 0xAB,
    };
    EXPECT_EQ(written, expected);
    tessary::CodecContext back;
    tessary::Reader in(written.data() + 1, written.size() - 1);
    ASSERT_TRUE(tessary::read_extension_block(back.image, back.report, in)) << back.report.message;
    EXPECT_EQ(back.image.refinement_limit, 937u);
    EXPECT_EQ(back.image.wide_dc, 2793);
    EXPECT_EQ(back.image.eob_run_cap, 31);
    EXPECT_EQ(back.image.refinement_limits, image.refinement_limits);
    EXPECT_EQ(in.bytes_consumed(), written.size() - 1);
}

TEST(ExtensionBlock, InspectReadsPastIt) {
    const Bytes tsy = compressed(fixture("nodht_420.jpg"));
    tessary::ImageInfo info;
    const tessary::Result result = tessary::inspect(tsy.data(), tsy.size(), info);
    EXPECT_EQ(result.level, tessary::Level::none) << result.message;
    EXPECT_EQ(info.type, tessary::FileType::tsy);
    EXPECT_EQ(info.width, 96);
    EXPECT_EQ(info.height, 64);
}

}  // namespace
