// Splitting a JPEG into header, scan data and trailing data, and merging them
// back; merge(split(x)) must give x again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"
#include "jpeg/jpeg_reader.h"
#include "jpeg/jpeg_split.h"
#include "jpeg/jpeg_writer.h"
#include "markers.h"
#include "streams/reader.h"
#include "streams/writer.h"
#include "test_support.h"

using namespace tessary;
using markers::Bytes;

namespace {

// split() and set_input() step over these two bytes, so the split header starts at the first
// segment. merge_jpeg writes them itself, which is why merged output is compared with whole files.
const Bytes SOI = {0xFF, 0xD8};
const Bytes EOI = {0xFF, 0xD9};

// A complete grayscale frame up to its scan header.
Bytes gray_header() {
    // The 16 by 8 frame holds two 8x8 blocks, the count the read step test expects. The first 16
    // bytes of the table body are the code counts per length and the rest are the symbols, so the
    // body is cut at 16 into the two arguments.
    return markers::concat({markers::quant_segment(0, 2), markers::frame_header(0xC0, 16, 8, {{1, 0x11, 0}}),
                            markers::huffman_segment(0, 0, Bytes(markers::DC_LUMINANCE_BODY.begin(),
                                                                  markers::DC_LUMINANCE_BODY.begin() + 16),
                                                     Bytes(markers::DC_LUMINANCE_BODY.begin() + 16,
                                                           markers::DC_LUMINANCE_BODY.end()))});
}
const Bytes SOS = markers::scan_header({{1, 0x00}});

// The mask wraps the number after D7, so a loop can pass its running index: rst(7) is FF D7 and
// rst(8) is FF D0 again.
Bytes rst(int n) { return {0xFF, static_cast<std::uint8_t>(0xD0 + (n & 7))}; }

// Splitter and merger work on one context here: split() fills a JpegSplit, install() carries it
// into the image state and merge() writes the file from there. SetUp resets the context once per
// test, so loops that check the report for each case reset it again themselves.
class SplitMerge : public ::testing::Test {
protected:
    void SetUp() override { markers::reset_state(ctx); }

    // Splits the bytes after SOI.
    bool split(const Bytes& file, JpegSplit& out) {
        // The file must hold at least its two SOI bytes, or the size wraps around. A file of just
        // SOI passes a length of 0. Offsets in the result, such as consumed, count from behind
        // SOI.
        return split_jpeg(ctx.report, file.data() + 2, file.size() - 2, out);
    }

    // Installs the split in the image state as decompression would leave it.
    void install(JpegSplit& s) {
        image.header_data = s.header;
        image.huffman_data = s.huffman;
        image.trailing_data = s.trailing;
        image.has_rst_error_counts = s.has_rst_error_counts;
        image.rst_error_counts = s.rst_error_counts;
        image.fill_bytes = s.fill_bytes;
        image.scan_positions = s.scan_starts;
        // The image outlives one case of a loop, so positions from an earlier file have to go even
        // when this one has no restart markers.
        image.restart_positions.clear();
        if (!s.restart_ends.empty()) {
            image.restart_positions = s.restart_ends;
            // The splitter lists just the bytes that have a marker behind them, while the merger
            // gets a closing mark at the end of the data as well. With ends 0 to 9 and 11 in 13
            // bytes of data the list becomes 0 to 9, 11, 13; no byte has index 13, so the mark
            // brings no marker.
            image.restart_positions.push_back(static_cast<std::uint32_t>(s.huffman.size()));
        }
    }

    Bytes merge() {
        // A fresh Writer for each merge keeps the output of an earlier one out of the comparison.
        ctx.output_writer = std::make_unique<Writer>();
        EXPECT_TRUE(merge_jpeg(ctx)) << ctx.report.message;
        return ctx.output_writer->view();
    }

    // The file after its SOI on the input, as the type step leaves it.
    void set_input(const Bytes& file) {
        ctx.input_reader = std::make_unique<Reader>(file);
        ctx.input_reader->skip(2);
    }
    // The fatal assertion leaves just this helper. After a failed split the test is marked as
    // failed, but the caller's loop goes on with its next case.
    void expect_round_trip(const Bytes& file) {
        JpegSplit s;
        ASSERT_TRUE(split(file, s)) << ctx.report.message;
        install(s);
        EXPECT_EQ(merge(), file);
    }

    CodecContext ctx;
    // Bound to the ctx declared before it, so what a test sets through image is what
    // merge_jpeg(ctx) reads.
    ImageState& image = ctx.image;
};

TEST_F(SplitMerge, StuffingIsRemovedAndHeaderKeptWhole) {
    const Bytes header = gray_header();
    const Bytes file = markers::concat({SOI, header, SOS, {0x12, 0xFF, 0x00, 0x34, 0xFF, 0x00}, EOI});
    JpegSplit s;
    ASSERT_TRUE(split(file, s));
    EXPECT_EQ(s.header, markers::concat({header, SOS}));
    // The six coded bytes 12 FF 00 34 FF 00 shrink to four, because each 00 behind an FF is
    // dropped. Merging has to put both back, including the one right before the end marker.
    EXPECT_EQ(s.huffman, (Bytes{0x12, 0xFF, 0x34, 0xFF}));
    EXPECT_TRUE(s.trailing.empty());
    EXPECT_FALSE(s.has_rst_error_counts);
    EXPECT_EQ(s.scan_count, 1);
    // Offsets count bytes after the stuffing is gone, and the list has one entry more than there
    // are scans: scan 0 runs from 0 up to, but not including, 4.
    EXPECT_EQ(s.scan_starts, (std::vector<std::uint32_t>{0, 4}));
    EXPECT_EQ(ctx.report.level, Level::none);
    expect_round_trip(file);
}

TEST_F(SplitMerge, RestartMarkersInCyclicOrderAreRemoved) {
    // Ten intervals: markers D0..D7, D0, D1 in the first scan; the second scan counts from D0 again.
    Bytes first_scan;
    // Interval i is the single byte i followed by its marker, so a byte's value is also its index
    // in the joined data.
    for (int i = 0; i < 10; ++i) first_scan = markers::concat({first_scan, {static_cast<std::uint8_t>(i)}, rst(i)});
    first_scan.push_back(0x0A);
    const Bytes file = markers::concat(
        {SOI, gray_header(), markers::segment(0xDD, {0, 1}), SOS, first_scan, SOS, {0x20}, rst(0), {0xFF, 0x00}, EOI});
    JpegSplit s;
    ASSERT_TRUE(split(file, s));
    EXPECT_EQ(s.huffman, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x20, 0xFF}));
    // Each marker here has data behind it in its own scan, so none counts as trailing.
    EXPECT_FALSE(s.has_rst_error_counts);
    EXPECT_EQ(s.scan_count, 2);
    // Each entry is the index of the last byte before a marker. Byte 10 is missing because it ends
    // the first scan without one, and 11 is the 0x20 that opens the second scan.
    EXPECT_EQ(s.restart_ends, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}));
    expect_round_trip(file);
}

TEST_F(SplitMerge, OutOfOrderRestartMarkerEndsTheScan) {
    // FF D1 where D0 is due: taken as a segment, refused by frame setup.
    const Bytes file =
        markers::concat({SOI, gray_header(), SOS, {0x11}, rst(1), {0x00, 0x02}, EOI});
    // The 00 02 behind FF D1 reads as a length that covers just itself. The walk over the segments
    // therefore reaches the end marker without a size error, and the refusal comes from the marker
    // type.
    set_input(file);
    EXPECT_FALSE(read_jpeg(ctx));
    EXPECT_STREQ(ctx.report.message, "rst marker found out of place");
}

// Markers behind the last data byte of a scan belong to no interval, so they are kept as a count
// per scan and written back from that.
TEST_F(SplitMerge, TrailingRestartMarkersPerScan) {
    struct Case {
        const char* name;
        Bytes first_tail, second_tail;
        // One entry per scan, zero for a scan without trailing markers. In the third case D0 has
        // 0x55 behind it and is an ordinary interval end; just D1 and D2 trail, which gives 0 and
        // 2. Merging must go on from D1 there, not start at D0 again.
        Bytes counts;
    };
    const Case cases[] = {
        {"only the last scan", {}, rst(0), {0, 1}},
        {"only the first scan", markers::concat({rst(0), rst(1)}), {}, {2, 0}},
        {"after an interval marker", {}, markers::concat({rst(0), {0x55}, rst(1), rst(2)}), {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = markers::concat({SOI, gray_header(), markers::segment(0xDD, {0, 1}), SOS, {0x10},
                                            c.first_tail, SOS, {0x20}, c.second_tail, EOI});
        JpegSplit s;
        ASSERT_TRUE(split(file, s));
        EXPECT_TRUE(s.has_rst_error_counts);
        EXPECT_EQ(s.rst_error_counts, c.counts);
        expect_round_trip(file);
    }
}

TEST_F(SplitMerge, MoreThan255TrailingRestartMarkers) {
    Bytes tail;
    // The numbers stay cyclic through all 300 markers, so the scan is not ended early by one out
    // of order.
    for (int i = 0; i < 300; ++i) tail = markers::concat({tail, rst(i)});
    const Bytes file = markers::concat({SOI, gray_header(), SOS, {0x10}, tail, EOI});
    JpegSplit s;
    ASSERT_TRUE(split(file, s));
    // A count is one byte and stops at 255, while the message names the real 300. Merging goes by
    // the stored count and would come out 45 markers short, hence the warning although the split
    // succeeds.
    EXPECT_EQ(s.rst_error_counts, (Bytes{255}));
    EXPECT_EQ(ctx.report.level, Level::warning);
    EXPECT_STREQ(ctx.report.message, "Severe false use of RST markers (300)");
}

// An interval end is stored as the index of the byte before its marker. A marker right behind
// another one, or ahead of the scan's first byte, has no byte of its own to be tied to. Markers
// after the last data byte are fine, since they go into the trailing count.
TEST_F(SplitMerge, RestartMarkersThatCannotBeWrittenBackAreAWarning) {
    struct Case {
        const char* name;
        Bytes second_scan;
        int level;
    };
    const Case cases[] = {
        {"one marker between intervals", markers::concat({{1}, rst(0), {2}, rst(1), {0xFF, 0x00}}), 0},
        {"two markers in a row", markers::concat({{1}, rst(0), rst(1), {2}}), 1},
        {"two markers before a stuffed byte", markers::concat({{1}, rst(0), rst(1), {0xFF, 0x00}}), 1},
        {"a marker before the first data byte", markers::concat({rst(0), {1}}), 1},
        {"markers only after the data", markers::concat({{1}, rst(0), rst(1)}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the warning of the case before, so the level checked below is this case's own.
        markers::reset_state(ctx);
        const Bytes file = markers::concat({SOI, gray_header(), SOS, {0x10}, SOS, c.second_scan, EOI});
        JpegSplit s;
        ASSERT_TRUE(split(file, s));
        EXPECT_EQ(static_cast<int>(ctx.report.level), c.level);
        if (c.level) {
            // Scans are numbered from 0 in messages; the odd markers stand in the second one.
            EXPECT_STREQ(ctx.report.message, "false use of RST markers in scan1");
        }
    }
}

// 0xFF fill bytes before the marker that ends a scan are counted and written
// back; anywhere else they cannot be, and the file is not restored.
TEST_F(SplitMerge, FillBytesBeforeMarkers) {
    struct Case {
        const char* name;
        Bytes first_tail, second_tail;
        // The list reaches as far as the last scan with fill bytes: {3} when just the first scan
        // has some, {0, 1} when just the second does. An entry holds at most 65535, so the run of
        // 0x10000 bytes in the last case is one too long and warns.
        std::vector<std::uint16_t> fill;
        int level;
    };
    const Case cases[] = {
        {"before the end marker", {}, {0xFF}, {0, 1}, 0},
        {"before the next scan", {0xFF, 0xFF, 0xFF}, {}, {3}, 0},
        {"in both places", {0xFF}, {0xFF, 0xFF}, {1, 2}, 0},
        {"after trailing RST markers", markers::concat({rst(0), {0xFF}}), {}, {1}, 0},
        {"before a stuffed byte", {0xFF, 0xFF, 0x00}, {}, {}, 1},
        {"before an RST marker", markers::concat({{0xFF}, rst(0)}), {}, {}, 1},
        {"more than are kept", Bytes(0x10000, 0xFF), {}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        markers::reset_state(ctx);
        const Bytes file = markers::concat({SOI,
                                            gray_header(),
                                            markers::segment(0xDD, {0, 1}),
                                            SOS,
                                            {0x10},
                                            c.first_tail,
                                            SOS,
                                            {0x20},
                                            c.second_tail,
                                            EOI});
        JpegSplit s;
        ASSERT_TRUE(split(file, s));
        EXPECT_EQ(static_cast<int>(ctx.report.level), c.level);
        if (c.level > 0) {
            EXPECT_STREQ(ctx.report.message, "surplus data found after coded image data");
            // With this warning the surplus bytes are not kept for merging, so there is neither a
            // count to compare nor a file to get back.
            continue;
        }
        EXPECT_EQ(s.fill_bytes, c.fill);
        expect_round_trip(file);
    }
}

TEST_F(SplitMerge, TrailingDataAfterTheEndMarker) {
    // The trailing bytes look like a JPEG of their own, with SOI, segments and an end marker. They
    // must be kept as plain bytes: the first end marker closes the image and nothing behind it is
    // parsed.
    const Bytes extra = markers::concat({SOI, gray_header(), {1, 2, 3, 0xFF, 0xD9}});
    const Bytes file = markers::concat({SOI, gray_header(), SOS, {0x10}, EOI, extra});
    JpegSplit s;
    ASSERT_TRUE(split(file, s));
    EXPECT_EQ(s.trailing, extra);
    // Trailing data counts as consumed, so the sum is the whole file less the SOI that split()
    // left out.
    EXPECT_EQ(s.consumed, file.size() - 2);
    expect_round_trip(file);
}

TEST_F(SplitMerge, CommentLengthTwoTooSmallIsAWarning) {
    // Stored length 4 for a 4-byte text: the last two bytes are dropped.
    const Bytes com = {0xFF, 0xFE, 0x00, 0x04, 'a', 'b', 'c', 'd'};
    // A stored length includes its own two bytes, so 4 covers just 'a' and 'b', and the next
    // marker turns up two bytes later than it says. For a comment segment this one distance is
    // tolerated with a warning; the cases of BrokenFiles show that an APP0 segment or a larger gap
    // is refused.
    const Bytes file = markers::concat({SOI, com, gray_header(), SOS, {0x10}, EOI});
    JpegSplit s;
    ASSERT_TRUE(split(file, s));
    EXPECT_EQ(ctx.report.level, Level::warning);
    EXPECT_STREQ(ctx.report.message, "size mismatch in marker segment FF FE");
    EXPECT_EQ(s.header, markers::concat({{0xFF, 0xFE, 0x00, 0x04, 'a', 'b'}, gray_header(), SOS}));
}

// Damage that leaves no usable split: the call returns false and the report is at level 2, unlike
// the warnings at level 1, where the split still succeeds.
TEST_F(SplitMerge, BrokenFiles) {
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
        int level;
    };
    // Two bytes longer than its length says, just like the comment that passes with a warning, but
    // under another marker type.
    const Bytes app0_short = {0xFF, 0xE0, 0x00, 0x04, 'a', 'b', 'c', 'd'};
    // Six bytes of text with a length that covers two: the next marker is four bytes off, beyond
    // the two a comment is allowed.
    const Bytes com_short = {0xFF, 0xFE, 0x00, 0x04, 'a', 'b', 'c', 'd', 'e', 'f'};
    // Kept in a variable because one case needs iterators into a single vector to cut three bytes
    // off its last segment.
    const Bytes header = gray_header();
    const Case cases[] = {
        {"empty after SOI", SOI, "unexpected end of data encountered", 2},
        {"one byte", markers::concat({SOI, {0xFF}}), "unexpected end of data encountered", 2},
        {"not a marker first", markers::concat({SOI, {0x00, 0x01}}), "size mismatch in marker segment FF  0",
         2},
        {"segment length too short", markers::concat({SOI, app0_short, gray_header()}),
         "size mismatch in marker segment FF E0", 2},
        {"comment far too short", markers::concat({SOI, com_short, gray_header()}),
         "size mismatch in marker segment FF FE", 2},
        {"stored length 1", markers::concat({SOI, {0xFF, 0xE0, 0x00, 0x01}, gray_header(), SOS, {1}, EOI}),
         "unexpected end of data encountered", 2},
        {"cut inside a segment", markers::concat({SOI, Bytes(header.begin(), header.end() - 3)}),
         "unexpected end of data encountered", 2},
        {"cut inside the scan data", markers::concat({SOI, gray_header(), SOS, {1, 2, 3}}),
         "unexpected end of data encountered", 2},
        {"cut after a data 0xFF", markers::concat({SOI, gray_header(), SOS, {1, 0xFF}}),
         "unexpected end of data encountered", 2},
        {"no end marker", markers::concat({SOI, gray_header(), SOS, {1}, markers::segment(0xFE, {})}),
         "unexpected end of data encountered", 2},
        {"no scan data", markers::concat({SOI, gray_header(), SOS, EOI}),
         "unexpected end of data encountered", 2},
        {"only an end marker", markers::concat({SOI, EOI}), "unexpected end of data encountered", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        markers::reset_state(ctx);
        JpegSplit s;
        EXPECT_FALSE(split(c.file, s));
        EXPECT_EQ(static_cast<int>(ctx.report.level), c.level);
        EXPECT_EQ(std::string(ctx.report.message), c.message);
    }
}

// A code does not by itself mean failure: not_reproducible comes with a successful split, while
// truncated and damaged_jpeg come with a refused one.
TEST_F(SplitMerge, ErrorCodes) {
    struct Case {
        const char* name;
        Bytes file;
        bool ok;
        ErrorCode code;
    };
    const Case cases[] = {
        {"cut inside the scan data", markers::concat({SOI, gray_header(), SOS, {1, 2, 3}}), false,
         ErrorCode::truncated},
        {"not a marker after a segment", markers::concat({SOI, gray_header(), {0x00, 0x01}}), false,
         ErrorCode::damaged_jpeg},
        {"two restart markers in a row",
         markers::concat({SOI, gray_header(), SOS, {1}, rst(0), rst(1), {2}, EOI}), true,
         ErrorCode::not_reproducible},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        markers::reset_state(ctx);
        JpegSplit s;
        EXPECT_EQ(split(c.file, s), c.ok);
        EXPECT_EQ(ctx.report.code, c.code) << ctx.report.message;
    }
}

TEST_F(SplitMerge, ReadStepFillsTheImageAndRunsFrameSetup) {
    // Covers each kind of side data at once: a stuffed byte, a trailing marker in a file without a
    // restart interval, and two bytes behind the end marker.
    const Bytes file = markers::concat({SOI, gray_header(), SOS, {0x10, 0xFF, 0x00}, rst(0), EOI, {7, 7}});
    set_input(file);
    image.scan_positions = {1, 2};  // left from an earlier image; not the reader's business
    ASSERT_TRUE(read_jpeg(ctx)) << ctx.report.message;
    EXPECT_EQ(image.huffman_data, (Bytes{0x10, 0xFF}));
    EXPECT_EQ(image.trailing_data, (Bytes{7, 7}));
    EXPECT_TRUE(image.has_rst_error_counts);
    EXPECT_EQ(image.rst_error_counts, (Bytes{1}));
    EXPECT_EQ(image.scan_count, 1);
    // The size is that of the whole file, with SOI, stuffing, markers and trailing bytes, not of
    // the parts kept in the image.
    EXPECT_EQ(image.jpeg_size, static_cast<int>(file.size()));
    EXPECT_EQ(image.components[0].block_count, 2);
    EXPECT_TRUE(ctx.input_reader->at_end());
}

TEST_F(SplitMerge, ReadStepReportsFrameSetupFailure) {
    // The segments are well formed and the scan has data and an end marker, so the split has
    // nothing to refuse. What the frame lacks is a quantization table and a Huffman table ahead of
    // its scan.
    const Bytes file = markers::concat({SOI, markers::frame_header(0xC0, 8, 8, {{1, 0x11, 0}}), SOS, {1}, EOI});
    set_input(file);
    EXPECT_FALSE(read_jpeg(ctx));
    EXPECT_STREQ(ctx.report.message, "header information is incomplete");
}

// Merging from positions as the re-encoder leaves them.
class Merge : public SplitMerge {
protected:
    // The scans list holds the start of each scan and then the end of the last: {0, 3, 4} means
    // bytes 0 to 2 and byte 3. Trailing counts and trailing data are not touched, so a test that
    // needs them sets them itself.
    void set(const Bytes& header, const Bytes& huffman, std::vector<std::uint32_t> scans,
             std::vector<std::uint32_t> restarts = {}) {
        image.header_data = header;
        image.huffman_data = huffman;
        image.scan_positions = std::move(scans);
        image.restart_positions = std::move(restarts);
    }
};

TEST_F(Merge, RestartMarkersAndStuffing) {
    // Intervals end at bytes 0 (a 0xFF) and 1; the end mark 3 matches no byte.
    set(SOS, {0xFF, 0x01, 0x02}, {0, 3}, {0, 1, 3});
    // Stuffing comes before the marker: the 0xFF at index 0 goes out as FF 00 and D0 follows it.
    // The other way round, the 00 would stand behind the marker and the 0xFF would be read as the
    // start of one.
    EXPECT_EQ(merge(), markers::concat({SOI, SOS, {0xFF, 0x00}, rst(0), {0x01}, rst(1), {0x02}, EOI}));
    // SOI, the scan header of 10 bytes, three data bytes with one stuffed 00 and two markers of
    // two bytes each, then the end marker: 22 in all.
    EXPECT_EQ(image.jpeg_size, 2 + 10 + 8 + 2);
}

TEST_F(Merge, TrailingRestartMarkersContinueTheNumbering) {
    set(markers::concat({SOS, SOS}), {1, 2, 3, 4}, {0, 3, 4}, {0, 1, 4});
    image.has_rst_error_counts = true;
    // The first scan has used D0 and D1 for its intervals, so its two trailing markers are D2 and
    // D3. The second scan starts over, and its one trailing marker is D0.
    image.rst_error_counts = {2, 1};
    EXPECT_EQ(merge(), markers::concat({SOI, SOS, {1}, rst(0), {2}, rst(1), {3}, rst(2), rst(3), SOS, {4}, rst(0),
                                        EOI}));
}

TEST_F(Merge, SegmentsBetweenAndAfterScans) {
    // The table defines no codes, which is enough here because merging takes header segments over
    // by their length. It has to land between the scans, as each scan's data goes right behind its
    // own scan header.
    const Bytes dht = markers::huffman_segment(1, 0, Bytes(16, 0), {});
    const Bytes com = markers::segment(0xFE, {'z'});
    set(markers::concat({SOS, dht, SOS, com}), {1, 2}, {0, 1, 2});
    image.trailing_data = {9, 8};
    EXPECT_EQ(merge(), markers::concat({SOI, SOS, {1}, dht, SOS, {2}, com, EOI, {9, 8}}));
}

// Positions may come from damaged data, so the merger has to check them. Each scan needs an entry
// after its start to mark its end, and with three data bytes an end of 5 is refused. A start
// beyond the end, or restart positions that match no byte, do not make the merge fail.
TEST_F(Merge, DamagedSideData) {
    struct Case {
        const char* name;
        Bytes header;
        std::vector<std::uint32_t> scans, restarts;
        bool ok;
        std::string message;
    };
    const Case cases[] = {
        {"no scan positions", SOS, {}, {}, false, "scan position missing for scan 0"},
        {"one scan position short", markers::concat({SOS, SOS}), {0, 2}, {}, false, "scan position missing for scan 1"},
        {"end past the data", SOS, {0, 5}, {}, false, "scan position out of range in scan 0"},
        {"start past the end", SOS, {9, 3}, {}, true, ""},
        {"restart positions past the data", SOS, {0, 3}, {7, 1000000}, true, ""},
        {"restart positions going back", SOS, {0, 3}, {1, 0, 2}, true, ""},
        {"segment past the header", {0xFF, 0xE0, 0x00, 0x09, 0x00}, {0, 3}, {}, false,
         "size mismatch in marker segment FF E0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        markers::reset_state(ctx);
        set(c.header, {1, 2, 3}, c.scans, c.restarts);
        image.has_rst_error_counts = true;
        image.rst_error_counts = {};  // shorter than the scans: no trailing markers
        // Set up by hand because merge() expects success, while several of these cases have to
        // fail.
        ctx.output_writer = std::make_unique<Writer>();
        EXPECT_EQ(merge_jpeg(ctx), c.ok);
        if (!c.ok) {
            EXPECT_EQ(std::string(ctx.report.message), c.message);
        }
    }
    markers::reset_state(ctx);
    set(SOS, {1, 2, 3}, {0, 3}, {1, 0, 2});
    // A marker follows byte 1 as listed. Position 0 comes up after its byte has gone out, and
    // neither it nor the 2 listed behind it brings another marker.
    EXPECT_EQ(merge(), markers::concat({SOI, SOS, {1, 2}, rst(0), {3}, EOI}));
}

TEST_F(Merge, WriteFailure) {
    set(SOS, {1}, {0, 1});
    ctx.output_writer = std::make_unique<Writer>(0);  // no room, as on a full drive
    // Header and positions are in order, so the refused writes alone make the merge fail.
    EXPECT_FALSE(merge_jpeg(ctx));
    EXPECT_STREQ(ctx.report.message, "write error, possibly drive is full");
    EXPECT_EQ(ctx.report.code, ErrorCode::write_failed);
}

// Every JPEG at hand: the read step accepts it and merging gives it back.
TEST_F(SplitMerge, RealFilesRoundTrip) {
    std::vector<std::string> paths = test_support::list_files(test_support::vectors_dir(), ".jpg");
    const std::vector<std::string> fixtures = test_support::list_files(test_support::fixtures_dir() + "/jpeg", ".jpg");
    paths.insert(paths.end(), fixtures.begin(), fixtures.end());
    // Both folders may be absent where the test runs; that skips the test instead of failing it.
    if (paths.empty()) GTEST_SKIP() << "no JPEG files found";
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        markers::reset_state(ctx);
        const Bytes file = test_support::read_file(path);
        set_input(file);
        const bool read = read_jpeg(ctx);
        if (!read) {
            // Fixtures made to fail on purpose must fail for their own reasons, not in splitting.
            ADD_FAILURE() << ctx.report.message;
            continue;
        }
        EXPECT_EQ(ctx.report.level, Level::none) << ctx.report.message;
        // The read step does not supply scan and restart positions, so the file is split a second
        // time for them. The comparison of the data below ties the two results together before
        // they are mixed.
        JpegSplit s;
        ASSERT_TRUE(split(file, s));
        ASSERT_EQ(s.huffman, image.huffman_data);
        install(s);
        // Compared as a plain condition, so a mismatch reports the traced path and no byte values.
        EXPECT_TRUE(merge() == file);
    }
}

}  // namespace

namespace {

// Files of refused coding processes still split and merge losslessly, but the
// read step refuses them by their frame header.
TEST_F(SplitMerge, RefusedFilesFailInFrameSetup) {
    const std::vector<std::string> paths =
        test_support::list_files(test_support::fixtures_dir() + "/refused", ".jpg");
    if (paths.empty()) GTEST_SKIP() << "no refused JPEG files found";
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        markers::reset_state(ctx);
        const Bytes file = test_support::read_file(path);
        set_input(file);
        EXPECT_FALSE(read_jpeg(ctx));
        // Just the part of the message that these refusals share is looked for, since the marker
        // named before it differs by file.
        EXPECT_NE(std::string(ctx.report.message).find("marker found, image is coded"), std::string::npos)
            << ctx.report.message;
        // Drops the refusal and whatever the read step left behind before the same file is split
        // on its own.
        markers::reset_state(ctx);
        expect_round_trip(file);
    }
}

}  // namespace
