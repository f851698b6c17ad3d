#include "analysis/dc_prediction.h"

#include <cstdint>

#include "analysis/dct_tables.h"
#include "jpeg/image_state.h"
#include "jpeg/zigzag.h"

namespace tessary {
namespace {

// Zigzag positions of the first row (horizontal frequency u) and the first
// column (vertical frequency v) of a block.
constexpr int ROW_ZIGZAG[8] = {0, 1, 5, 6, 14, 15, 27, 28};
constexpr int COLUMN_ZIGZAG[8] = {0, 2, 3, 9, 10, 20, 21, 35};

constexpr bool edge_positions_match_zigzag() {
    for (int i = 0; i < 8; ++i)
        if (ZIGZAG_TO_NATURAL[ROW_ZIGZAG[i]] != i || ZIGZAG_TO_NATURAL[COLUMN_ZIGZAG[i]] != 8 * i)
            return false;
    return true;
}
static_assert(edge_positions_match_zigzag(), "edge positions must be row 0 and column 0");

constexpr std::int32_t PREDICTION_MIN = -0x800000;
constexpr std::int32_t PREDICTION_MAX = 0x7F0000;

// Two's complement readings, written out so that no conversion depends on
// the compiler: decompression feeds values from an untrusted file through here.
inline std::int32_t as_int32(std::uint32_t u) {
    return u <= 0x7FFFFFFFu ? static_cast<std::int32_t>(u) : -static_cast<std::int32_t>(~u) - 1;
}
inline int as_int16(int value) {
    const std::uint32_t u = static_cast<std::uint32_t>(value) & 0xFFFFu;
    return static_cast<int>(u) - (u >= 0x8000u ? 0x10000 : 0);
}

// Where the edge coefficients and weights of one component live.
struct EdgeView {
    const std::int16_t* row[8];
    const std::int16_t* column[8];
    const std::int32_t* row_weights;
    const std::int32_t* column_weights;
    int columns;  // block_columns
    int q0;
};

// Fills `view` for component c. @return false when the component has no
// usable block grid or planes (nothing to predict then).
bool make_edge_view(int c, EdgeView& view) {
    if (c < 0 || c >= MAX_COMPONENTS) return false;
    const ComponentInfo& info = image.components[c];
    if (info.block_count <= 0 || info.block_columns <= 0) return false;
    const CoefficientStore& store = image.coefficients[c];
    for (int i = 0; i < 8; ++i) {
        const auto& row_plane = store.planes[ROW_ZIGZAG[i]];
        const auto& column_plane = store.planes[COLUMN_ZIGZAG[i]];
        if (row_plane.size() < static_cast<std::size_t>(info.block_count) ||
            column_plane.size() < static_cast<std::size_t>(info.block_count))
            return false;
        view.row[i] = row_plane.data();
        view.column[i] = column_plane.data();
    }
    view.row_weights = idct_row_table[c];
    view.column_weights = idct_column_table[c];
    view.columns = info.block_columns;
    view.q0 = info.quant_table ? info.quant_table[0] : 0;
    return true;
}

// Sum of coefficient * weight over frequencies `first`..7 of block b, in
// wrapping 32-bit arithmetic (first = 1 leaves the DC out).
inline std::int32_t edge_sum(const std::int16_t* const planes[8], const std::int32_t* weights, int b,
                             int first) {
    std::uint32_t sum = 0;
    for (int i = first; i < 8; ++i)
        sum += static_cast<std::uint32_t>(planes[i][b]) * static_cast<std::uint32_t>(weights[i]);
    return as_int32(sum);
}

// Prediction for block b at grid column x; has_upper is true below the first
// block row. The block's own DC takes no part.
int predict_at(const EdgeView& v, int b, int x, bool has_upper) {
    if (v.q0 == 0) return 0;
    const std::int32_t* left_weights = v.row_weights;           // x = 0
    const std::int32_t* right_weights = v.row_weights + 7 * 8;  // x = 7
    const std::int32_t* top_weights = v.column_weights;
    const std::int32_t* bottom_weights = v.column_weights + 7 * 8;
    std::uint32_t p;
    if (x > 0 && has_upper) {
        const std::uint32_t sum = static_cast<std::uint32_t>(edge_sum(v.column, bottom_weights, b - v.columns, 0)) -
                                  static_cast<std::uint32_t>(edge_sum(v.column, top_weights, b, 1)) -
                                  static_cast<std::uint32_t>(edge_sum(v.row, left_weights, b, 1)) +
                                  static_cast<std::uint32_t>(edge_sum(v.row, right_weights, b - 1, 0));
        p = 4u * sum;
    } else if (x > 0) {
        p = 8u * (static_cast<std::uint32_t>(edge_sum(v.row, right_weights, b - 1, 0)) -
                  static_cast<std::uint32_t>(edge_sum(v.row, left_weights, b, 1)));
    } else if (has_upper) {
        p = 8u * (static_cast<std::uint32_t>(edge_sum(v.column, bottom_weights, b - v.columns, 0)) -
                  static_cast<std::uint32_t>(edge_sum(v.column, top_weights, b, 1)));
    } else {
        return 0;
    }
    std::int32_t clamped = as_int32(p);
    if (clamped < PREDICTION_MIN) clamped = PREDICTION_MIN;
    if (clamped > PREDICTION_MAX) clamped = PREDICTION_MAX;
    const std::int32_t r = clamped / v.q0;
    return r > 0 ? (r + 4096) / 8192 : (r - 4096) / 8192;
}

// Folds d back into -limit..limit (one period of 2 * limit + 1).
inline int wrap_into_limit(int d, int limit) {
    if (d > limit) return d - (2 * limit + 1);
    if (d < -limit) return d + (2 * limit + 1);
    return d;
}

}  // namespace

int dc_limit_for(int q0) { return q0 > 0 ? (q0 + 1023) / q0 : 0; }

int row_edge(int c, int b, int x) {
    EdgeView v;
    if (!make_edge_view(c, v)) return 0;
    return edge_sum(v.row, v.row_weights + x * 8, b, 0);
}

int column_edge(int c, int b, int y) {
    EdgeView v;
    if (!make_edge_view(c, v)) return 0;
    return edge_sum(v.column, v.column_weights + y * 8, b, 0);
}

int predict_dc(int c, int b) {
    EdgeView v;
    if (!make_edge_view(c, v) || b <= 0) return 0;
    return predict_at(v, b, b % v.columns, b >= v.columns);
}

// A DC quantizer of 0 admits only DC values of 0 and leaves nothing to
// divide by: such a component is passed through untouched both ways.
bool apply_dc_prediction() {
    for (int c = 0; c < image.component_count && c < MAX_COMPONENTS; ++c) {
        EdgeView v;
        if (!make_edge_view(c, v) || v.q0 == 0) continue;
        const int limit = dc_limit_for(v.q0);
        std::int16_t* dc = image.coefficients[c].planes[0].data();
        // Backwards, so that blocks b - 1 and b - w still hold their DC values.
        const int last = image.components[c].block_count - 1;
        for (int b = last, x = last % v.columns; b >= 1; --b) {
            const int d = as_int16(dc[b] - predict_at(v, b, x, b >= v.columns));
            dc[b] = static_cast<std::int16_t>(wrap_into_limit(d, limit));
            x = x == 0 ? v.columns - 1 : x - 1;
        }
    }
    return true;
}

bool remove_dc_prediction() {
    for (int c = 0; c < image.component_count && c < MAX_COMPONENTS; ++c) {
        EdgeView v;
        if (!make_edge_view(c, v) || v.q0 == 0) continue;
        const int limit = dc_limit_for(v.q0);
        std::int16_t* dc = image.coefficients[c].planes[0].data();
        // Forwards, so that blocks b - 1 and b - w are already restored.
        const int count = image.components[c].block_count;
        for (int b = 1, x = 1 % v.columns; b < count; ++b) {
            const int d = as_int16(dc[b] + predict_at(v, b, x, b >= v.columns));
            dc[b] = static_cast<std::int16_t>(wrap_into_limit(d, limit));
            x = x + 1 == v.columns ? 0 : x + 1;
        }
    }
    return true;
}

}  // namespace tessary
