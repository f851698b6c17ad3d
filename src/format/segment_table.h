// Groups the inner non-zero count of a block (0..49) into one of k segments,
// k = segment_count of the component (1..49). Used as a context by the inner
// coefficient and DC coders.
#pragma once
#include <cstdint>

#include "common/constants.h"

namespace tessary {

constexpr int MAX_INNER_COUNT = 49;

namespace segment_detail {

// Smallest count of segments 1..k-1: counts 1..run start one segment each,
// then the listed starts follow.
struct SegmentStarts {
    std::uint8_t run;
    std::uint8_t tail_count;
    std::uint8_t tail[6];
};

constexpr SegmentStarts SEGMENT_STARTS[MAX_SEGMENT_COUNT + 1] = {
    {0, 0, {}},                     // k = 0: no such row
    {0, 0, {}},                     // 1
    {1, 0, {}},                     // 2
    {1, 1, {7}},                    // 3
    {1, 2, {4, 13}},                // 4
    {1, 3, {3, 7, 19}},             // 5
    {2, 3, {5, 10, 22}},            // 6
    {2, 4, {4, 7, 13, 26}},         // 7
    {3, 4, {5, 9, 16, 28}},         // 8
    {4, 4, {7, 11, 19, 30}},        // 9
    {4, 5, {6, 9, 13, 21, 32}},     // 10
    {5, 5, {7, 10, 15, 22, 33}},    // 11
    {6, 5, {8, 12, 17, 24, 34}},    // 12
    {7, 5, {10, 13, 19, 26, 35}},   // 13
    {8, 5, {11, 15, 20, 27, 36}},   // 14
    {9, 5, {12, 16, 21, 28, 37}},   // 15
    {10, 5, {13, 17, 22, 29, 38}},  // 16
    {11, 5, {15, 19, 24, 30, 38}},  // 17
    {12, 5, {16, 20, 25, 31, 39}},  // 18
    {13, 5, {17, 21, 26, 32, 39}},  // 19
    {14, 5, {18, 22, 27, 33, 40}},  // 20
    {15, 5, {19, 22, 27, 33, 40}},  // 21
    {16, 5, {19, 23, 28, 34, 41}},  // 22
    {17, 5, {20, 24, 29, 34, 41}},  // 23
    {18, 5, {21, 25, 29, 35, 41}},  // 24
    {19, 5, {22, 26, 30, 35, 42}},  // 25
    {20, 5, {22, 26, 31, 36, 42}},  // 26
    {21, 5, {23, 27, 31, 36, 42}},  // 27
    {22, 5, {24, 28, 32, 37, 42}},  // 28
    {24, 4, {28, 32, 37, 43}},      // 29
    {25, 4, {29, 33, 37, 43}},      // 30
    {26, 4, {29, 33, 38, 43}},      // 31
    {27, 4, {30, 34, 38, 43}},      // 32
    {28, 4, {30, 34, 38, 43}},      // 33
    {29, 4, {31, 34, 39, 44}},      // 34
    {31, 3, {35, 39, 44}},          // 35
    {32, 3, {35, 39, 44}},          // 36
    {33, 3, {35, 39, 44}},          // 37
    {34, 3, {36, 40, 44}},          // 38
    {36, 2, {40, 44}},              // 39
    {37, 2, {40, 44}},              // 40
    {38, 2, {40, 44}},              // 41
    {39, 2, {41, 45}},              // 42
    {41, 1, {45}},                  // 43
    {42, 1, {45}},                  // 44
    {43, 1, {45}},                  // 45
    {45, 0, {}},                    // 46
    {46, 0, {}},                    // 47
    {47, 0, {}},                    // 48
    {48, 0, {}},                    // 49
};

constexpr int segment_start(const SegmentStarts& s, int i) {  // i = 0 .. run + tail_count - 1
    return i < s.run ? i + 1 : s.tail[i - s.run];
}

// Every row k >= 2 lists k - 1 strictly increasing starts, the first being 1.
constexpr bool starts_are_consistent() {
    for (int k = 1; k <= MAX_SEGMENT_COUNT; ++k) {
        const SegmentStarts& s = SEGMENT_STARTS[k];
        if (s.run + s.tail_count != k - 1) return false;
        int previous = 0;
        for (int i = 0; i < k - 1; ++i) {
            const int start = segment_start(s, i);
            if (start <= previous || start > MAX_INNER_COUNT) return false;
            previous = start;
        }
    }
    return true;
}
static_assert(starts_are_consistent(), "each row needs k - 1 increasing segment starts");

struct SegmentTable {
    // rows[k][n]: segment of count n; row 0 is unused.
    std::uint8_t rows[MAX_SEGMENT_COUNT + 1][MAX_INNER_COUNT + 1];
    constexpr SegmentTable() : rows() {
        for (int k = 1; k <= MAX_SEGMENT_COUNT; ++k) {
            const SegmentStarts& s = SEGMENT_STARTS[k];
            for (int n = 0; n <= MAX_INNER_COUNT; ++n) {
                int segment = 0;
                while (segment < k - 1 && segment_start(s, segment) <= n) ++segment;
                rows[k][n] = static_cast<std::uint8_t>(segment);
            }
        }
    }
};

}  // namespace segment_detail

inline constexpr segment_detail::SegmentTable SEGMENT_TABLE{};

// segment_table[k][n] for k = 1..49 and n = 0..49.
inline constexpr const std::uint8_t (&segment_table)[MAX_SEGMENT_COUNT + 1][MAX_INNER_COUNT + 1] =
    SEGMENT_TABLE.rows;

// The automatic choice k = 10.
static_assert(segment_table[10][0] == 0 && segment_table[10][1] == 1 && segment_table[10][2] == 2 &&
                  segment_table[10][3] == 3 && segment_table[10][4] == 4 && segment_table[10][5] == 4 &&
                  segment_table[10][6] == 5 && segment_table[10][8] == 5 && segment_table[10][9] == 6 &&
                  segment_table[10][12] == 6 && segment_table[10][13] == 7 && segment_table[10][20] == 7 &&
                  segment_table[10][21] == 8 && segment_table[10][31] == 8 && segment_table[10][32] == 9 &&
                  segment_table[10][49] == 9,
              "segments of k = 10");
static_assert(segment_table[1][49] == 0, "k = 1 puts every count in segment 0");
static_assert(segment_table[49][48] == 48 && segment_table[49][49] == 48, "k = 49 ends in segment 48");

constexpr bool rows_are_steps() {
    for (int k = 1; k <= MAX_SEGMENT_COUNT; ++k) {
        if (segment_table[k][0] != 0 || segment_table[k][MAX_INNER_COUNT] != k - 1) return false;
        if (k >= 2 && segment_table[k][1] != 1) return false;  // count 0 stands alone
        for (int n = 1; n <= MAX_INNER_COUNT; ++n) {
            const int step = segment_table[k][n] - segment_table[k][n - 1];
            if (step != 0 && step != 1) return false;
        }
    }
    return true;
}
static_assert(rows_are_steps(), "rows rise from 0 to k - 1 in steps of 0 or 1");

// True when k has a row in segment_table.
constexpr bool segment_count_valid(int k) { return segment_count_in_range(k); }
// Message (with the value) of a segment count that has no row.

}  // namespace tessary
