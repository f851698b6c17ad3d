// Files cut into bands of MCU rows: every fixture restores byte for byte
// with any number of bands and threads, the bytes depend on the bands only,
// the bands run on other threads, and a damaged table is refused.
#include <gtest/gtest.h>

#include <string>

#include "codec/pipeline.h"
#include "container.h"
#include "format/partition_block.h"
#include "format/partitions.h"
#include "test_segments_image.h"
#include "test_support.h"

namespace {

using test_support::Bytes;
using test_support::CodecResult;
using namespace tessary;

// Compresses or decompresses `input` with the steps, bands and threads given.
CodecResult code(const Bytes& input, int partitions, int threads) {
    // The input must hold at least one byte, because its first byte picks the direction: 0xFF
    // starts a JPEG and selects compression, anything else is taken as TSY.
    CodecContext ctx;
    test_support::start_in_memory(ctx, input);
    ctx.partitions = partitions;
    ctx.threads = threads;
    // The return value is not used here: success, message and level reach the caller through the
    // CodecResult.
    run_steps(ctx, forward_steps(input[0] == 0xFF ? FileType::jpeg : FileType::tsy), nullptr);
    return test_support::finish_in_memory(ctx);
}

std::vector<std::string> fixture_jpegs() {
    return test_support::list_files(test_support::fixtures_dir() + "/jpeg", ".jpg");
}

// Pixel height, from which the test below derives a band count above the number of block rows: 20
// pixels are 3 block rows and give 20 / 8 + 3 = 5 bands.
int image_height(const Bytes& jpeg) {
    ImageInfo info;
    inspect(jpeg.data(), jpeg.size(), info);
    return info.height;
}

TEST(Partitions, EveryFixtureRestoresWithAnyBands) {
    int checked = 0;
    for (const std::string& path : fixture_jpegs()) {
        const Bytes jpeg = test_support::read_file(path);
        const CodecResult plain = code(jpeg, 0, 1);
        // One band is the plain format.
        EXPECT_EQ(code(jpeg, 1, 4).output, plain.output) << path;
        // Files that are refused or raise a warning are left out, since only a clean compression
        // promises the same bytes back. The one-band comparison above still covers them.
        if (!plain.ok || plain.level != 0) continue;
        // More bands than block rows leaves some empty.
        for (const int bands : {2, 3, 8, image_height(jpeg) / 8 + 3}) {
            // The single-threaded output is the reference: 8 threads must give the same bytes, so
            // the thread count cannot leak into the file.
            const CodecResult one = code(jpeg, bands, 1);
            ASSERT_TRUE(one.ok) << path << " " << bands << ": " << one.message;
            EXPECT_NE(one.output, plain.output) << path;
            EXPECT_EQ(code(jpeg, bands, 8).output, one.output) << path << " " << bands;
            for (const int threads : {1, 8}) {
                // Zero bands are requested here, so the decoder has to take the cut from the
                // file's own table.
                const CodecResult back = code(one.output, 0, threads);
                ASSERT_TRUE(back.ok) << path << " " << bands << ": " << back.message;
                EXPECT_EQ(test_support::first_difference(back.output, jpeg), -1) << path << " " << bands;
            }
        }
        ++checked;
    }
    // Guards against a run that passes because the fixture folder is empty or nearly every file
    // was skipped.
    EXPECT_GT(checked, 100);
}

// Requests of 0 or 1 give 0, the plain format, and so does a negative value other than -1. With -1
// the count follows the image area: the rows agree with one band per 2097152 pixels, rounded down,
// where a single band becomes 0. So 6000 x 3000 gives 8, while 2047 x 2048 falls just short of two
// bands; the largest picture gets 32.
TEST(Partitions, CountFromTheRequest) {
    const struct {
        int width, height, requested, expected;
    } cases[] = {
        {4000, 3000, 0, 0},
        {4000, 3000, 1, 0},
        {4000, 3000, -7, 0},
        {16, 16, 5, 5},
        {16, 16, 70000, MAX_STORED_PARTITIONS},
        {1500, 1500, -1, 0},
        {2048, 2048, -1, 2},
        {2047, 2048, -1, 0},
        {6000, 3000, -1, 8},
        {20000, 20000, -1, 32},
    };
    for (const auto& c : cases) {
        ImageState image;
        image.image_width = c.width;
        image.image_height = c.height;
        EXPECT_EQ(partition_count(image, c.requested), c.expected)
            << c.width << "x" << c.height << " " << c.requested;
    }
}

// A file of three bands, its table right after "TY".
Bytes three_bands() {
    const Bytes tsy =
        code(test_support::read_file(test_support::fixtures_dir() + "/jpeg/baseline_420_q75.jpg"), 3, 1)
            .output;
    // The helpers below rely on this layout: block code at offset 2, count in bytes 3 and 4 with
    // the high byte first, then three 4-byte sizes in bytes 5 to 16. The rest of the file starts
    // at 17.
    EXPECT_GT(tsy.size(), 20u);
    EXPECT_EQ(tsy[2], PARTITION_BLOCK_CODE);
    EXPECT_EQ(tsy[3], 0);
    EXPECT_EQ(tsy[4], 3);
    return tsy;
}

// Overwrites one table entry, high byte first. Band 1 occupies bytes 9 to 12, and a size of 258 is
// stored there as 0, 0, 1, 2. The file length stays the same, so the table then disagrees with the
// data.
void put_size(Bytes& tsy, int band, std::uint32_t size) {
    for (int i = 0; i < 4; ++i) tsy[5 + 4 * band + i] = static_cast<std::uint8_t>(size >> (8 * (3 - i)));
}

// Inverse of put_size. The shift binds tighter than the OR, so each step moves the earlier bytes
// up and adds the next one below them.
std::uint32_t size_of(const Bytes& tsy, int band) {
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | tsy[5 + 4 * band + i];
    return size;
}

TEST(Partitions, DamagedTablesAreRefused) {
    const Bytes good = three_bands();
    // Expected when the table can be read in full but its count or sizes do not fit the data. The
    // other message belongs to input that ends before the table does.
    const std::string corrupt = "compressed data is corrupt or truncated";
    const std::string cut = "unexpected end of data encountered";
    const struct {
        const char* name;
        void (*damage)(Bytes&);
        std::string message;
    } cases[] = {
        {"count 0", [](Bytes& t) { t[4] = 0; }, corrupt},
        {"count 1", [](Bytes& t) { t[4] = 1; }, corrupt},
        {"count past the input", [](Bytes& t) { t[3] = 0xFF, t[4] = 0xFF; }, cut},
        {"cut inside the table", [](Bytes& t) { t.resize(9); }, cut},
        {"cut in the count", [](Bytes& t) { t.resize(4); }, cut},
        {"a size past the input", [](Bytes& t) { put_size(t, 1, 0xFFFFFFFF); }, corrupt},
        {"sizes that take the main stream",
         [](Bytes& t) {
             // Makes the three sizes add up to everything after the table, leaving no byte for the
             // main stream. The 17 is 2 bytes of "TY", 1 of block code, 2 of count and 3 x 4 of
             // sizes.
             put_size(t, 0, static_cast<std::uint32_t>(t.size()) - size_of(t, 1) - size_of(t, 2) - 17);
         },
         corrupt},
        {"sizes summing past the input", [](Bytes& t) { put_size(t, 2, size_of(t, 2) + 1); }, corrupt},
        {"a band stream that ends early",
         [](Bytes& t) {
             // Two bytes move from band 0 to band 1, so the total is unchanged and a check of the
             // sum alone would not notice.
             put_size(t, 0, size_of(t, 0) - 2);
             put_size(t, 1, size_of(t, 1) + 2);
         },
         corrupt},
        {"an empty band stream", [](Bytes& t) { put_size(t, 2, 0); }, corrupt},
        {"a cut file", [](Bytes& t) { t.resize(t.size() - 3); }, corrupt},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh copy, so damage does not add up from one case to the next.
        Bytes tsy = good;
        c.damage(tsy);
        // The refusal and its message must be the same with and without extra threads.
        for (const int threads : {1, 4}) {
            const CodecResult r = code(tsy, 0, threads);
            EXPECT_FALSE(r.ok) << c.name;
            EXPECT_EQ(r.message, c.message) << c.name;
        }
    }
}

// A gray picture of 64 x 72 blocks, one block per MCU.
void fill_gray(CodecContext& ctx) {
    segments_test::start_image(ctx, 1);
    segments_test::add_component(ctx, 0, 64, 72, segments_test::flat_quant(2));
    segments_test::fill_random(ctx, 0, 7, 40);
    // Has to follow the random fill, because the counts must match the coefficients being coded.
    segments_test::count_nonzeros(ctx, 0);
    ctx.image.mcu_rows = 64;
}

TEST(Partitions, BandsRunOnOtherThreads) {
    CodecContext ctx;
    fill_gray(ctx);
    // Taken before the component is cleared further down; it is what the decoded data is compared
    // with.
    const segments_test::ComponentSnapshot original = segments_test::snapshot(ctx, 0);
    std::vector<ByteVector> one;
    ASSERT_TRUE(encode_partitions(segments_test::segment_parts(ctx), 8, 1, one));
    PartitionProbe probe;
    // Keeps the calling thread from taking bands itself. Otherwise the number coded elsewhere
    // would depend on timing, and the exact count of 8 could not be expected.
    probe.caller_takes_none = true;
    std::vector<ByteVector> streams;
    ASSERT_TRUE(encode_partitions(segments_test::segment_parts(ctx), 8, 4, streams, probe));
    EXPECT_EQ(probe.bands_off_caller.load(), 8);
    EXPECT_EQ(streams, one);

    // The spans only point into the streams, which must stay alive and unchanged until decoding is
    // done.
    std::vector<ByteSpan> spans;
    for (const ByteVector& s : streams) spans.push_back({s.data(), s.size()});
    // Wipes the coefficients so that a match at the end can only come from decoding. The scan
    // order is then put back from the snapshot, since it is not taken from the band streams.
    segments_test::clear_component(ctx, 0);
    ctx.image.scan_order[0] = original.order;
    PartitionProbe decoding;
    decoding.caller_takes_none = true;
    ASSERT_TRUE(decode_partitions(segments_test::segment_parts(ctx), spans, 4, decoding));
    EXPECT_EQ(decoding.bands_off_caller.load(), 8);
    const segments_test::ComponentSnapshot back = segments_test::snapshot(ctx, 0);
    EXPECT_EQ(back.planes, original.planes);
    EXPECT_EQ(back.inner, original.inner);
    EXPECT_EQ(back.row, original.row);
    EXPECT_EQ(back.column, original.column);
}

// The block stands last before the version code, after a checksum block,
// and the headers of a partitioned file are read as those of a plain one.
TEST(Partitions, TheBlockComesLastAndKeepsTheOthers) {
    const Bytes jpeg = test_support::read_file(test_support::fixtures_dir() + "/jpeg/baseline_420_q75.jpg");
    // The steps are spelled out instead of calling code(), which has no way to ask for a checksum.
    CodecContext ctx;
    test_support::start_in_memory(ctx, jpeg);
    ctx.partitions = 2;
    ctx.checksum.write = true;
    run_steps(ctx, forward_steps(FileType::jpeg), nullptr);
    const CodecResult coded = test_support::finish_in_memory(ctx);
    ASSERT_TRUE(coded.ok) << coded.message;
    const Bytes& tsy = coded.output;
    ASSERT_GT(tsy.size(), 30u);
    EXPECT_EQ(tsy[2], 2);                      // checksum block, 13 bytes
    // The checksum block fills bytes 2 to 14. The table takes 1 + 2 + 2 x 4 = 11 bytes from offset
    // 15, which puts the version code at 26.
    EXPECT_EQ(tsy[15], PARTITION_BLOCK_CODE);  // then the table of 2 bands
    EXPECT_EQ(Bytes(tsy.begin() + 16, tsy.begin() + 18), (Bytes{0, 2}));
    EXPECT_EQ(tsy[26], 25);  // then the version code
    ImageInfo plain, banded;
    const Bytes plain_tsy = code(jpeg, 0, 1).output;
    ASSERT_TRUE(inspect(plain_tsy.data(), plain_tsy.size(), plain).ok());
    ASSERT_TRUE(inspect(tsy.data(), tsy.size(), banded).ok());
    EXPECT_EQ(banded.width, plain.width);
    EXPECT_EQ(banded.height, plain.height);
    EXPECT_EQ(banded.partitions, 2);
    // A count of 0 marks a file without a table.
    EXPECT_EQ(plain.partitions, 0);
    const CodecResult back = code(tsy, 0, 2);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(back.output, jpeg);
}

// The verification of a decompression codes the JPEG again as the file was
// cut, whatever the request says.
TEST(Partitions, VerificationCutsAsTheFileWasCut) {
    const Bytes jpeg = test_support::read_file(test_support::fixtures_dir() + "/jpeg/baseline_420_q75.jpg");
    for (const int bands : {0, 5}) {
        const Bytes tsy = code(jpeg, bands, 1).output;
        for (const int requested : {0, 3, -1}) {
            CodecContext ctx;
            test_support::start_in_memory(ctx, tsy);
            // A request that differs from the file's own cut, such as 3 for a file of 5 bands,
            // would yield other bytes if verification followed it.
            ctx.partitions = requested;
            ctx.threads = 2;
            // Both step lists run on the same context, and decompression must come first because
            // verification codes the JPEG it restored.
            ASSERT_TRUE(run_steps(ctx, forward_steps(FileType::tsy), nullptr));
            EXPECT_TRUE(run_steps(ctx, verification_steps(FileType::tsy), nullptr))
                << bands << " bands, " << requested << " asked: " << ctx.report.message;
        }
    }
}

}  // namespace
