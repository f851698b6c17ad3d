// The block row copy the AC scan coders work on: every block the walk visits
// shows the planes' values of the band, and what a writing window changes
// goes back to exactly those places, whatever the row's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "jpeg/scan_walk.h"

using namespace tessary;

namespace {

// One component of `columns` x `rows` blocks with `image_columns` of them in
// the image, random coefficients everywhere (padding blocks included).
struct Component {
    std::vector<std::int16_t> planes[64];
    ScanSlot slot;

    // `sparse`: positions 16..39 hold zeros, as the high frequencies of smooth images.
    Component(int columns, int rows, int image_columns, unsigned seed, bool sparse = false) {
        std::mt19937 random(seed);
        const int count = columns * rows;
        for (int z = 0; z < 64; ++z) {
            planes[z].resize(static_cast<std::size_t>(count));
            for (auto& v : planes[z]) v = static_cast<std::int16_t>(static_cast<int>(random() % 7) - 3);
            if (sparse && z >= 16 && z < 40) std::fill(planes[z].begin(), planes[z].end(), 0);
            slot.planes[z] = planes[z].data();
        }
        slot.block_columns = columns;
        slot.block_count = count;
        slot.image_block_columns = image_columns;
        slot.image_block_rows = rows;
    }
};

std::uint64_t mask_by_loop(const Component& c, int b, int first, int last, int limit) {
    std::uint64_t mask = 0;
    for (int z = first; z <= last; ++z) {
        const int v = c.planes[z][static_cast<std::size_t>(b)];
        if ((v < 0 ? -v : v) > limit) mask |= std::uint64_t{1} << z;
    }
    return mask;
}

struct Band {
    int first, last;
};

// Bands on group edges and inside them, the whole band and single positions.
const Band BANDS[] = {{1, 63}, {0, 0}, {1, 5}, {6, 63}, {3, 40}, {8, 15}, {63, 63}, {17, 17}};

}  // namespace

// A writing window shows every value of the band, a reading one (the
// encoder's) those above the limit, the only ones its user looks at.
TEST(BandWindow, ShowsTheBandOfEveryVisitedBlockWithItsMask) {
    for (const bool writes : {false, true}) {
        for (const bool sparse : {false, true}) {
            for (const int image_columns : {1, 7, 8, 9, 16, 23}) {
                for (const Band band : BANDS) {
                    SCOPED_TRACE(testing::Message() << image_columns << " columns, band " << band.first << ".."
                                                    << band.last << (writes ? ", writing" : "")
                                                    << (sparse ? ", sparse" : ""));
                    Component c(image_columns + 3, 3, image_columns, 1, sparse);
                    BandWindow window(c.slot, band.first, band.last, 1, writes);
                    for (int row = 0; row < 3; ++row) {
                        for (int column = 0; column < image_columns; ++column) {
                            const int b = row * c.slot.block_columns + column;
                            const BandWindow::Block block = window.block(b);
                            ASSERT_EQ(block.mask, mask_by_loop(c, b, band.first, band.last, 1)) << "block " << b;
                            for (int z = band.first; z <= band.last; ++z)
                                if (writes || (block.mask >> z & 1))
                                    ASSERT_EQ(block.values[z], c.planes[z][static_cast<std::size_t>(b)])
                                        << "block " << b << " z " << z;
                        }
                    }
                }
            }
        }
    }
}

// The decoder's use: the changes it tells of reach the planes, nothing else
// moves, also where a group of eight positions holds positions outside the
// band, and a band no scan coded yet (all zero) is shown as zeros without
// being read. Every other block changes only the low half of the band.
TEST(BandWindow, WritesTheBandBackAndLeavesEverythingElse) {
    for (const bool band_is_zero : {false, true}) {
        for (const int image_columns : {1, 9, 16, 21}) {
            for (const Band band : BANDS) {
                SCOPED_TRACE(testing::Message() << image_columns << " columns, band " << band.first << ".."
                                                << band.last << (band_is_zero ? ", zero band" : ""));
                Component c(image_columns + 2, 2, image_columns, 2);
                if (band_is_zero)
                    for (int z = band.first; z <= band.last; ++z) std::fill(c.planes[z].begin(), c.planes[z].end(), 0);
                std::vector<std::int16_t> expected[64];
                for (int z = 0; z < 64; ++z) expected[z] = c.planes[z];
                {
                    BandWindow window(c.slot, band.first, band.last, 0, true, band_is_zero);
                    for (int row = 0; row < 2; ++row) {
                        for (int column = 0; column < image_columns; ++column) {
                            const int b = row * c.slot.block_columns + column;
                            const BandWindow::Block block = window.block(b);
                            if (band_is_zero) ASSERT_EQ(block.mask, 0u);
                            const int last = b % 2 ? (band.first + band.last) / 2 : band.last;
                            std::uint64_t changed = 0;
                            for (int z = band.first; z <= band.last; ++z) {
                                if (band_is_zero) ASSERT_EQ(block.values[z], 0);
                                if (z > last) continue;
                                const auto value = static_cast<std::int16_t>(100 * b + z);
                                block.values[z] = value;
                                expected[z][static_cast<std::size_t>(b)] = value;
                                changed |= std::uint64_t{1} << z;
                            }
                            window.wrote(changed);
                        }
                    }
                    window.store();
                }
                for (int z = 0; z < 64; ++z) ASSERT_EQ(c.planes[z], expected[z]) << "position " << z;
            }
        }
    }
}

TEST(BandWindow, AReadingWindowNeverWrites) {
    Component c(12, 2, 10, 3);
    std::vector<std::int16_t> before[64];
    for (int z = 0; z < 64; ++z) before[z] = c.planes[z];
    BandWindow window(c.slot, 1, 63, 0, false);
    for (int b : {0, 9, 12, 21}) {
        const BandWindow::Block block = window.block(b);
        for (int z = 0; z < 64; ++z) block.values[z] = 77;
    }
    window.store();
    for (int z = 0; z < 64; ++z) EXPECT_EQ(c.planes[z], before[z]) << "position " << z;
}

// The decoder of a progressive frame tells per block row which groups of
// eight positions its scans wrote: no other group is read (a stand-in value
// there must stay unseen, as zeros), position 0 keeps what the DC scans
// wrote, and a group the window stores is marked written.
TEST(BandWindow, ReadsOnlyTheGroupsWrittenInTheRow) {
    constexpr std::int16_t UNSEEN = 555;
    for (const bool writes : {false, true}) {
        for (const Band band : {Band{1, 63}, Band{1, 5}, Band{6, 63}, Band{3, 40}}) {
            SCOPED_TRACE(testing::Message()
                         << "band " << band.first << ".." << band.last << (writes ? ", writing" : ""));
            Component c(11, 2, 9, 4);
            const std::uint8_t before[2] = {0x05, 0x00};  // row 0: groups 0 and 2
            std::uint8_t written_groups[2] = {before[0], before[1]};
            c.slot.written_groups = written_groups;
            for (int row = 0; row < 2; ++row)
                for (int z = 1; z < 64; ++z)
                    if ((written_groups[row] >> (z / 8) & 1) == 0)
                        std::fill_n(c.planes[z].begin() + row * 11, 11, UNSEEN);
            const std::vector<std::int16_t> dc = c.planes[0];
            std::vector<std::int16_t> original[64];
            for (int z = 0; z < 64; ++z) original[z] = c.planes[z];
            BandWindow window(c.slot, band.first, band.last, 0, writes);
            for (int row = 0; row < 2; ++row) {
                for (int column = 0; column < 9; ++column) {
                    const int b = row * 11 + column;
                    const BandWindow::Block block = window.block(b);
                    for (int z = band.first; z <= band.last; ++z) {
                        const bool read = (before[row] >> (z / 8) & 1) != 0;
                        const int value = c.planes[z][static_cast<std::size_t>(b)];
                        ASSERT_EQ(block.mask >> z & 1, read && value != 0 ? 1u : 0u)
                            << "block " << b << " z " << z;
                        if (writes)
                            ASSERT_EQ(block.values[z], read ? value : 0) << "block " << b << " z " << z;
                    }
                    if (!writes) continue;
                    if (band.first <= 7)
                        ASSERT_EQ(block.values[0], dc[static_cast<std::size_t>(b)]) << "block " << b;
                    block.values[band.last] = 9;
                    window.wrote(std::uint64_t{1} << band.last);
                }
            }
            window.store();
            if (!writes) continue;
            const int group = band.last / 8;
            for (int row = 0; row < 2; ++row) {
                const bool was_written = (before[row] >> group & 1) != 0;
                EXPECT_EQ(written_groups[row], before[row] | 1u << group) << "row " << row;
                for (int column = 0; column < 9; ++column) {
                    const auto b = static_cast<std::size_t>(row * 11 + column);
                    for (int z = std::max(8 * group, 1); z < 8 * group + 8; ++z) {
                        const int expected = z == band.last ? 9 : was_written ? original[z][b] : 0;
                        EXPECT_EQ(c.planes[z][b], expected) << "row " << row << " z " << z;
                    }
                    EXPECT_EQ(c.planes[0][b], dc[b]);
                }
            }
        }
    }
}
