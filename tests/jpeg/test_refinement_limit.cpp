// End-of-band runs of AC refinement scans ended at a limit on the pending
// correction bits: the decoder finds the limit from hand-made scans, the
// encoder cuts the runs at it, and files whose runs fit no limit still warn.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "codec/codec_context.h"
#include "huffman.h"
#include "jpeg/huffman_decoder.h"
#include "markers.h"

using namespace tessary;
using huffman_test::BitString;
using huffman_test::Bytes;
using huffman_test::DC;
using huffman_test::FlatTable;
using huffman_test::INEFFICIENT;
using huffman_test::scan;

namespace {

// End-of-band runs up to 31 blocks and up to 32767 (0xE0), values of size 1.
const FlatTable AC{1, 0, 5, {0x00, 0x10, 0x20, 0x30, 0x40, 0xE0, 0x01, 0x11}};
// End-of-band runs of at most 3 blocks.
const FlatTable AC_SHORT_RUNS{1, 0, 5, {0x00, 0x10, 0x01, 0x11}};

// One row of blocks of a progressive gray frame. Block b holds bits[b]
// coefficients at positions 1, 2, ..., first coded as 1 at bit 1 (value 2);
// then a refinement of bit 0 codes every block in end-of-band runs of the
// lengths given, each block with its correction bits (all 1: the values
// become 3). With `interval`, the refinement scan alone has restart
// intervals of that many blocks, and its runs must not cross them.
struct RefinementImage {
    std::vector<int> bits;
    std::vector<int> runs;
    const FlatTable* ac = &AC;
    int interval = 0;
    int refine_pad = 1;   // the pad bit of the refinement scan's intervals
    Bytes extra_segment;  // put in front of the frame

    Bytes header() const {
        const int width = 8 * static_cast<int>(bits.size());
        return markers::concat({extra_segment, huffman_test::gray_frame(0xC2, width, 8), DC.segment(),
                                ac->segment(), scan(0, 0, 0x00), scan(1, 63, 0x01),
                                interval > 0 ? huffman_test::restart_segment(interval) : Bytes{},
                                scan(1, 63, 0x10)});
    }

    Bytes data() const {
        BitString out;
        for (std::size_t b = 0; b < bits.size(); ++b) out.symbol(DC, 0);
        out.pad();
        for (const int count : bits) {
            for (int k = 0; k < count; ++k) out.coefficient(*ac, 0, 1);
            if (count < 63) out.symbol(*ac, 0x00);
        }
        out.pad();
        refinement(out);
        return out.bytes();
    }

    void refinement(BitString& out) const {
        std::size_t b = 0;
        int in_interval = 0;
        for (const int n : runs) {
            int r = 0;
            while ((2 << r) <= n) ++r;
            out.symbol(*ac, r << 4);
            out.put(static_cast<std::uint32_t>(n - (1 << r)), r);
            for (int i = 0; i < n; ++i, ++b) out.put((1u << bits[b]) - 1, bits[b]);
            in_interval += n;
            if (interval > 0 && in_interval == interval) {
                out.pad(refine_pad);
                in_interval = 0;
            }
        }
        out.pad(refine_pad);
    }
};

struct WithContext {
    CodecContext ctx;
    ImageState& image = ctx.image;

    bool decode(const RefinementImage& picture) {
        return huffman_test::decode(ctx, picture.header(), picture.data());
    }
    bool encode() { return huffman_test::encode(ctx); }
};

struct LimitCase {
    const char* name;
    RefinementImage picture;
    std::uint32_t limit;  // as found by the decoder
    int level;
};

const std::vector<int> ONE_BIT_EACH(8, 1);

const LimitCase LIMIT_CASES[] = {
    {"runs ended above two bits", {ONE_BIT_EACH, {3, 3, 2}}, 2, 0},
    // Pending bits 2 3 | 6: cut; 1 3 | 5: cut; 1 2: the end. Runs went on at
    // 3 at most and ended early at 5 at least: the largest limit is 4.
    {"bits differ from block to block", {{2, 1, 3, 1, 2, 2, 1, 1}, {3, 3, 2}}, 4, 0},
    {"cut after every block", {ONE_BIT_EACH, {1, 1, 1, 1, 1, 1, 1, 1}}, 0, 0},
    {"one run through the scan", {ONE_BIT_EACH, {8}}, NO_REFINEMENT_LIMIT, 0},
    {"the first run ended at 3 bits, the second went on at 3",
     {ONE_BIT_EACH, {3, 4, 1}},
     NO_REFINEMENT_LIMIT,
     1},
    {"runs that end at the longest codable run need no limit",
     {ONE_BIT_EACH, {3, 3, 2}, &AC_SHORT_RUNS},
     NO_REFINEMENT_LIMIT,
     0},
    {"runs that end with their restart interval need no limit",
     {ONE_BIT_EACH, {4, 4}, &AC, 4},
     NO_REFINEMENT_LIMIT,
     0},
    {"runs ended within restart intervals", {ONE_BIT_EACH, {2, 2, 2, 2}, &AC, 4}, 1, 0},
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class RefinementLimit : public testing::TestWithParam<LimitCase>, protected WithContext {};

TEST_P(RefinementLimit, IsFoundFromTheRunsAndCodesThemAgain) {
    const LimitCase& c = GetParam();
    const Bytes data = c.picture.data();
    ASSERT_TRUE(decode(c.picture)) << ctx.report.message;
    EXPECT_EQ(static_cast<int>(ctx.report.level), c.level) << ctx.report.message;
    if (c.level > 0) EXPECT_EQ(std::string(ctx.report.message), INEFFICIENT);
    EXPECT_EQ(image.refinement_limit, c.limit);
    ASSERT_TRUE(encode()) << ctx.report.message;
    EXPECT_EQ(image.huffman_data == data, c.level == 0);
}

INSTANTIATE_TEST_SUITE_P(Huffman, RefinementLimit, testing::ValuesIn(LIMIT_CASES),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

class RefinementRuns : public testing::Test, protected WithContext {};

// Eight blocks of one correction bit in a single run, coded again with the
// limit set by hand: the run is cut as soon as its bits exceed the limit.
TEST_F(RefinementRuns, TheEncoderEndsARunOnceItsBitsExceedTheLimit) {
    const RefinementImage one_run{ONE_BIT_EACH, {8}};
    const struct {
        std::uint32_t limit;
        std::vector<int> runs;
    } cases[] = {
        {NO_REFINEMENT_LIMIT, {8}},    {8, {8}}, {7, {8}}, {6, {7, 1}}, {2, {3, 3, 2}},
        {0, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        ASSERT_TRUE(decode(one_run));
        image.refinement_limit = c.limit;
        ASSERT_TRUE(encode()) << ctx.report.message;
        RefinementImage expected = one_run;
        expected.runs = c.runs;
        EXPECT_EQ(image.huffman_data, expected.data());
    }
}

// The early ends' warnings are withdrawn once a limit explains them: what
// stays is what the file would report without them.
TEST_F(RefinementRuns, AnEarlierWarningIsWhatStaysOnceALimitExplainsTheRuns) {
    RefinementImage picture{ONE_BIT_EACH, {3, 3, 2}};
    picture.extra_segment = markers::segment(0xF1, {0});  // "unknown marker" when the frame is set up
    ASSERT_TRUE(decode(picture));
    EXPECT_EQ(image.refinement_limit, 2u);
    EXPECT_EQ(ctx.report.level, Level::warning);
    EXPECT_EQ(std::string(ctx.report.message), "unknown marker found: FF F1");

    picture.runs = {3, 4, 1};  // no limit fits: the later warning stands, as it always did
    ASSERT_TRUE(decode(picture));
    EXPECT_EQ(image.refinement_limit, NO_REFINEMENT_LIMIT);
    EXPECT_EQ(std::string(ctx.report.message), INEFFICIENT);
}

// An encoder that writes no end-of-band runs at all ends each after its
// block, whatever its correction bits: no limit explains that, the longest
// run of one block does, in the first scan as in the refinement.
TEST_F(RefinementRuns, RunsOfOneBlockEachAreTheEncodersLongestRun) {
    const RefinementImage picture{{0, 1, 2, 0, 0, 3, 1, 2}, {1, 1, 1, 1, 1, 1, 1, 1}};
    ASSERT_TRUE(decode(picture)) << ctx.report.message;
    EXPECT_EQ(ctx.report.level, Level::none) << ctx.report.message;
    EXPECT_EQ(image.refinement_limit, NO_REFINEMENT_LIMIT);
    EXPECT_EQ(image.eob_run_cap, 1);
    EXPECT_TRUE(image.eob_run_cap_refinement);
    ASSERT_TRUE(encode()) << ctx.report.message;
    EXPECT_TRUE(image.huffman_data == picture.data());

    // Runs of two blocks in the refinement: the first scan's runs of one are
    // its own, and then the refinement's fit no limit.
    const RefinementImage longer{{0, 1, 2, 0, 0, 3, 1, 2}, {2, 2, 2, 2}};
    ASSERT_TRUE(decode(longer));
    EXPECT_EQ(ctx.report.level, Level::warning);
    EXPECT_EQ(image.eob_run_cap, 0);
}

// A limit is kept only when the whole data codes back: a padding the encoder
// cannot repeat leaves the file with the warnings it always had.
TEST_F(RefinementRuns, NoLimitIsKeptWhenOtherCodingsCannotBeRepeated) {
    // Six blocks: the first-band scan ends inside a byte and pads with 1
    // bits, the refinement scan with 0 bits.
    RefinementImage picture{std::vector<int>(6, 1), {3, 3}};
    picture.refine_pad = 0;
    ASSERT_TRUE(decode(picture));
    EXPECT_EQ(image.refinement_limit, NO_REFINEMENT_LIMIT);
    EXPECT_EQ(ctx.report.level, Level::warning);
    EXPECT_EQ(std::string(ctx.report.message), "inconsistent use of padbits");
}

}  // namespace
