// JPEGs that are odd in ways the coefficients cannot show. Whatever
// compresses without a warning must come back byte for byte; anything the
// TSY file cannot hold must be refused or warned about.
#include <gtest/gtest.h>

#include "container.h"
#include "test_support.h"

namespace {

using test_support::Bytes;
using test_support::run_codec;

// Compression either refuses or warns, or the file restores exactly.
void expect_no_silent_change(const Bytes& jpeg, const std::string& what) {
    const auto coded = run_codec(jpeg);
    if (!coded.ok) return;  // refused, or a warning that fails the file
    const auto back = run_codec(coded.output);
    ASSERT_TRUE(back.ok) << what << ": " << back.message;
    EXPECT_EQ(test_support::first_difference(back.output, jpeg), -1) << what;
}

// Offsets of the last data byte of every restart interval and scan.
std::vector<std::size_t> interval_ends(const Bytes& jpeg) {
    std::vector<std::size_t> ends;
    std::size_t p = 2;
    for (const Bytes& s : test_support::split_jpeg_segments(jpeg).segments) {
        p += s.size();
        if (s[1] != 0xDA) continue;
        for (; !(jpeg[p] == 0xFF && jpeg[p + 1] != 0 && (jpeg[p + 1] & 0xF8) != 0xD0); ++p)
            if (jpeg[p] == 0xFF && (jpeg[p + 1] & 0xF8) == 0xD0 && p > 0) ends.push_back(p - 1);
        ends.push_back(p - 1);
    }
    return ends;
}

// Flipping the last bit of an interval either changes data (and the file
// still round-trips) or makes its padding bits unequal, which must not pass
// unnoticed: only the first padding bit of a byte is remembered.
TEST(RoundTripEdges, PaddingBitsThatDifferWithinAByte) {
    for (const char* name : {"small_gray_prog_rst.jpg", "small_444_opt_rst.jpg", "small_420_com_trailing.jpg"}) {
        const Bytes jpeg = test_support::read_file(test_support::golden_dir() + "/" + name);
        for (std::size_t end : interval_ends(jpeg)) {
            if (jpeg[end] == 0xFF || jpeg[end] == 0xFE) continue;  // keep the stuffing as it is
            Bytes odd = jpeg;
            odd[end] ^= 1;
            expect_no_silent_change(odd, std::string(name) + " last bit flipped at " + std::to_string(end));
        }
    }
}

// Two sequential scans of one component: the second overwrites what the first
// coded, so the first cannot be written again from the coefficients.
TEST(RoundTripEdges, AComponentCodedByTwoScans) {
    const Bytes jpeg = test_support::read_file(test_support::fixtures_dir() + "/jpeg/odd_1x1_gray.jpg");
    const auto segments = test_support::split_jpeg_segments(jpeg).segments;
    const Bytes& sos = segments.back();
    ASSERT_EQ(sos[1], 0xDA);
    Bytes twice(jpeg.begin(), jpeg.end() - 2);  // up to EOI
    twice.insert(twice.end(), sos.begin(), sos.end());
    twice.push_back(0x2B);  // DC difference 0 and end of block with the standard tables, padded with 1s
    twice.push_back(0xFF);
    twice.push_back(0xD9);
    expect_no_silent_change(twice, "second scan of the same component");
}

// Offset of every SOS segment of a JPEG.
std::vector<std::size_t> scan_header_offsets(const Bytes& jpeg) {
    std::vector<std::size_t> offsets;
    std::size_t p = 2;
    for (const Bytes& s : test_support::split_jpeg_segments(jpeg).segments) {
        if (s[1] == 0xDA) offsets.push_back(p);
        p += s.size();
        if (s[1] != 0xDA) continue;
        while (!(jpeg[p] == 0xFF && jpeg[p + 1] != 0 && (jpeg[p + 1] & 0xF8) != 0xD0)) ++p;
    }
    return offsets;
}

// A refinement scan must add the bit below the ones already coded; one that
// claims a higher bit would be decoded, but not coded again the same way.
TEST(RoundTripEdges, ARefinementThatDoesNotAddTheNextBitDown) {
    const Bytes jpeg = test_support::read_file(test_support::fixtures_dir() + "/jpeg/prog_gray.jpg");
    int refinements = 0;
    for (std::size_t sos : scan_header_offsets(jpeg)) {
        const std::size_t length = (jpeg[sos + 2] << 8) | jpeg[sos + 3];
        const std::size_t ahal = sos + 1 + length;  // last byte of the segment
        const int ah = jpeg[ahal] >> 4;
        if (ah == 0) continue;
        ++refinements;
        for (int al : {ah, ah + 1}) {
            Bytes odd = jpeg;
            odd[ahal] = static_cast<std::uint8_t>((ah << 4) | al);
            expect_no_silent_change(odd, "refinement with Ah " + std::to_string(ah) + " and Al " + std::to_string(al));
        }
    }
    EXPECT_GT(refinements, 0);
}

// One byte more at the end of each scan's data: the decoder then reads the
// next scan from the wrong place unless it checks where the data ended.
TEST(RoundTripEdges, AScanWithAByteAfterItsCodedData) {
    for (const char* name : {"prog_gray.jpg", "prog_420_default.jpg", "jt_scans.jpg"}) {
        const Bytes jpeg = test_support::read_file(test_support::fixtures_dir() + "/jpeg/" + name);
        const std::vector<std::size_t> ends = interval_ends(jpeg);
        for (std::size_t k = 0; k < ends.size(); ++k) {
            for (std::uint8_t extra : {0x00, 0x5A, 0xFE}) {
                Bytes odd = jpeg;
                odd.insert(odd.begin() + static_cast<long>(ends[k]) + 1, extra);
                expect_no_silent_change(odd, std::string(name) + " byte after interval " + std::to_string(k));
            }
        }
    }
}

}  // namespace
