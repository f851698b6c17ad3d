#include "analysis/dc_prediction.h"

#include <algorithm>
#include <cstdint>

#include "analysis/dc_prediction_testing.h"
#include "analysis/dct_tables.h"
#include "common/dispatch.h"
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

// Division by the DC quantizer q0 (1..65535) of magnitudes up to 2^23, as a
// multiplication: with m = ceil(2^39 / q0), a * m / 2^39 rounds down to
// a / q0, the error a * (m * q0 - 2^39) staying below 2^39. A division costs
// more than the rest of a block's prediction.
struct QuantizerDivision {
    std::uint64_t multiplier = 0;

    explicit QuantizerDivision(int q0)
        : multiplier(q0 > 0 ? ((std::uint64_t{1} << 39) + static_cast<std::uint64_t>(q0) - 1) /
                                  static_cast<std::uint64_t>(q0)
                            : 0) {}

    // value / q0 rounded toward zero, |value| <= 2^23.
    std::int32_t divide(std::int32_t value) const {
        const std::uint64_t magnitude = static_cast<std::uint64_t>(value < 0 ? -value : value);
        const auto quotient = static_cast<std::int32_t>((magnitude * multiplier) >> 39);
        return value < 0 ? -quotient : quotient;
    }
};

// Where the edge coefficients and weights of one component live.
struct EdgeView {
    const std::int16_t* row[8];
    const std::int16_t* column[8];
    const std::int32_t* row_weights;
    const std::int32_t* column_weights;
    int columns;  // block_columns
    int q0;
    QuantizerDivision by_q0{0};
};

// Fills `view` for component c. @return false when the component has no
// usable block grid or planes (nothing to predict then).
bool make_edge_view(const ImageState& image, const DctTables& dct, int c, EdgeView& view) {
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
    view.row_weights = dct.row[c];
    view.column_weights = dct.column[c];
    view.columns = info.block_columns;
    view.q0 = info.quant_table ? info.quant_table[0] : 0;
    view.by_q0 = QuantizerDivision(view.q0);
    return true;
}

// Sum of coefficient * weight over frequencies First..7 of block b, in
// wrapping 32-bit arithmetic (First = 1 leaves the DC out).
template <int First>
inline std::uint32_t edge_sum(const std::int16_t* const planes[8], const std::int32_t* weights, int b) {
    std::uint32_t sum = 0;
    for (int i = First; i < 8; ++i)
        sum += static_cast<std::uint32_t>(planes[i][b]) * static_cast<std::uint32_t>(weights[i]);
    return sum;
}

// The prediction from the four edge sums: the block's own left and top edges
// without its DC, and the facing edges of its left and upper neighbours.
inline int prediction_from_edges(std::uint32_t own_left, std::uint32_t own_top, std::uint32_t left_neighbour,
                                 std::uint32_t upper_neighbour, bool has_left, bool has_upper,
                                 const QuantizerDivision& by_q0) {
    std::uint32_t p;
    if (has_left && has_upper)
        p = 4u * (upper_neighbour - own_top - own_left + left_neighbour);
    else if (has_left)
        p = 8u * (left_neighbour - own_left);
    else if (has_upper)
        p = 8u * (upper_neighbour - own_top);
    else
        return 0;
    std::int32_t clamped = as_int32(p);
    if (clamped < PREDICTION_MIN) clamped = PREDICTION_MIN;
    if (clamped > PREDICTION_MAX) clamped = PREDICTION_MAX;
    const std::int32_t r = by_q0.divide(clamped);
    return r > 0 ? (r + 4096) / 8192 : (r - 4096) / 8192;
}

// Prediction for block b at grid column x, straight from the planes.
int predict_at(const EdgeView& v, int b, int x, bool has_upper) {
    if (v.q0 == 0 || (x == 0 && !has_upper)) return 0;
    const std::uint32_t left = x > 0 ? edge_sum<0>(v.row, v.row_weights + 7 * 8, b - 1) : 0;
    const std::uint32_t upper = has_upper ? edge_sum<0>(v.column, v.column_weights + 7 * 8, b - v.columns) : 0;
    return prediction_from_edges(edge_sum<1>(v.row, v.row_weights, b), edge_sum<1>(v.column, v.column_weights, b),
                                 left, upper, x > 0, has_upper, v.by_q0);
}

// Folds d back into -limit..limit (one period of 2 * limit + 1).
inline int wrap_into_limit(int d, int limit) {
    if (d > limit) return d - (2 * limit + 1);
    if (d < -limit) return d + (2 * limit + 1);
    return d;
}

// The steps work through each block row in runs of up to RUN blocks: the AC
// parts of all edges of a run are summed plane by plane (sequential memory,
// vectorizable), and only the DC parts, which the steps rewrite as they go,
// are added block by block. In wrapping arithmetic the sums equal those of
// predict_at().
constexpr int RUN = 256;

// out[i] = sum over frequencies 1..7 of coefficient * weight, block first + i.
TESSARY_DISPATCH void sum_ac_edges(const std::int16_t* const planes[8], const std::int32_t* weights, int first, int n,
                  std::uint32_t* out) {
    for (int i = 0; i < n; ++i) out[i] = 0;
    for (int u = 1; u < 8; ++u) {
        const std::int16_t* plane = planes[u] + first;
        const std::uint32_t weight = static_cast<std::uint32_t>(weights[u]);
        for (int i = 0; i < n; ++i) out[i] += static_cast<std::uint32_t>(plane[i]) * weight;
    }
}

enum class Direction { apply, remove };

// Rewrites the DC values of blocks first .. first + n - 1, all in grid row y
// starting at column x0: residuals when applying (last block first), DC
// values when removing (first block first).
template <Direction D>
void predict_run(const EdgeView& v, std::int16_t* dc, int y, int x0, int first, int n, int limit) {
    std::uint32_t own_left[RUN], own_top[RUN], left_neighbour[RUN], upper_neighbour[RUN];
    sum_ac_edges(v.row, v.row_weights, first, n, own_left);
    sum_ac_edges(v.column, v.column_weights, first, n, own_top);
    // left_neighbour[i] belongs to block first + i - 1.
    if (x0 > 0)
        sum_ac_edges(v.row, v.row_weights + 7 * 8, first - 1, n, left_neighbour);
    else if (n > 1)
        sum_ac_edges(v.row, v.row_weights + 7 * 8, first, n - 1, left_neighbour + 1);
    if (y > 0) sum_ac_edges(v.column, v.column_weights + 7 * 8, first - v.columns, n, upper_neighbour);
    const std::uint32_t right_dc_weight = static_cast<std::uint32_t>(v.row_weights[7 * 8]);
    const std::uint32_t bottom_dc_weight = static_cast<std::uint32_t>(v.column_weights[7 * 8]);
    for (int k = 0; k < n; ++k) {
        const int i = D == Direction::apply ? n - 1 - k : k;
        const int b = first + i;
        const bool has_left = x0 + i > 0, has_upper = y > 0;
        if (!has_left && !has_upper) continue;  // block 0 keeps its DC
        const std::uint32_t left =
            has_left ? left_neighbour[i] + static_cast<std::uint32_t>(dc[b - 1]) * right_dc_weight : 0;
        const std::uint32_t upper =
            has_upper ? upper_neighbour[i] + static_cast<std::uint32_t>(dc[b - v.columns]) * bottom_dc_weight : 0;
        const int prediction =
            prediction_from_edges(own_left[i], own_top[i], left, upper, has_left, has_upper, v.by_q0);
        const int d = as_int16(D == Direction::apply ? dc[b] - prediction : dc[b] + prediction);
        dc[b] = static_cast<std::int16_t>(wrap_into_limit(d, limit));
    }
}

// Applying goes backwards, so that blocks b - 1 and b - w still hold their
// DC values; removing goes forwards, so that they are already restored.
template <Direction D>
void predict_component(ImageState& image, const DctTables& dct, int c) {
    EdgeView v;
    // A DC quantizer of 0 admits only DC values of 0 and leaves nothing to
    // divide by: such a component passes through untouched both ways.
    if (!make_edge_view(image, dct, c, v) || v.q0 == 0) return;
    const int limit = std::max(dc_limit_for(v.q0), image.wide_dc);
    const int count = image.components[c].block_count;
    const int rows = (count + v.columns - 1) / v.columns;
    std::int16_t* dc = image.coefficients[c].planes[0].data();
    for (int k = 0; k < rows; ++k) {
        const int y = D == Direction::apply ? rows - 1 - k : k;
        const int row_length = std::min(v.columns, count - y * v.columns);
        const int runs = (row_length + RUN - 1) / RUN;
        for (int j = 0; j < runs; ++j) {
            const int run = D == Direction::apply ? runs - 1 - j : j;
            const int x0 = run * RUN;
            predict_run<D>(v, dc, y, x0, y * v.columns + x0, std::min(RUN, row_length - x0), limit);
        }
    }
}

}  // namespace

int divide_by_quantizer(int value, int q0) { return QuantizerDivision(q0).divide(value); }

int dc_limit_for(int q0) { return q0 > 0 ? (q0 + 1023) / q0 : 0; }

int row_edge(const ImageState& image, const DctTables& dct, int c, int b, int x) {
    EdgeView v;
    if (!make_edge_view(image, dct, c, v)) return 0;
    return as_int32(edge_sum<0>(v.row, v.row_weights + x * 8, b));
}

int column_edge(const ImageState& image, const DctTables& dct, int c, int b, int y) {
    EdgeView v;
    if (!make_edge_view(image, dct, c, v)) return 0;
    return as_int32(edge_sum<0>(v.column, v.column_weights + y * 8, b));
}

int predict_dc(const ImageState& image, const DctTables& dct, int c, int b) {
    EdgeView v;
    if (!make_edge_view(image, dct, c, v) || b <= 0) return 0;
    return predict_at(v, b, b % v.columns, b >= v.columns);
}

bool apply_dc_prediction(ImageState& image, const DctTables& dct) {
    for (int c = 0; c < image.component_count && c < MAX_COMPONENTS; ++c)
        predict_component<Direction::apply>(image, dct, c);
    return true;
}

bool remove_dc_prediction(ImageState& image, const DctTables& dct) {
    for (int c = 0; c < image.component_count && c < MAX_COMPONENTS; ++c)
        predict_component<Direction::remove>(image, dct, c);
    return true;
}

}  // namespace tessary
