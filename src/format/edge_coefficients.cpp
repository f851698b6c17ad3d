// Edge coefficients: the AC values of each block's first row and first
// column. Each is predicted so that the 1-D inverse DCT of its line stays
// continuous across the boundary to the block above (first row) or to the
// left (first column); the prediction's length, sign and upper bits are the
// contexts. The lowest bits, below the split position, count as noise.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "analysis/range_check.h"
#include "coder/binary_model.h"
#include "common/dispatch.h"
#include "coder/symbol_model.h"
#include "common/bit_length.h"
#include "common/constants.h"
#include "format/edge_prediction.h"
#include "format/neighbour_average.h"
#include "format/segment_coding.h"
#include "format/segment_table.h"
#include "format/segments.h"
#include "jpeg/zigzag.h"

namespace tessary {
namespace {

constexpr int LENGTH_SYMBOLS = 11;  // bit lengths 0..10

// Column 0 of the 1-D inverse DCT: round(8192 * sqrt(2) * C(k) * cos(k * pi / 16)).
constexpr std::int32_t EDGE_WEIGHTS[8] = {8192, 11363, 10703, 9633, 8192, 6436, 4433, 2260};
static_assert(EDGE_WEIGHTS[0] == 8192 && EDGE_WEIGHTS[4] == 8192,
              "C(0) * sqrt(2) = cos(pi / 4) * sqrt(2) = 1");

// One edge position and the line (column or row) of the block it lies on.
struct EdgeLine {
    bool first_row;                // (0, x), predicted from the block above; else (y, 0) from the left
    int coded_z;                   // zigzag position of the coded entry
    const std::int16_t* plane[8];  // the component's planes of the line entries; plane[0] is coded
    std::int32_t weight[8];        // quantizer * EDGE_WEIGHTS
    int max_value = 0;
    int max_length;
    int split;  // bit positions below it are low bits

    EdgeLine(const ImageState& image, int c, int index, int t) {
        const int distance = index / 2 + 1;  // (0,1), (1,0), (0,2), (2,0), ...
        first_row = index % 2 == 0;
        const std::uint16_t* q = image.components[c].quant_table;
        for (int k = 0; k < 8; ++k) {
            const int natural = first_row ? 8 * k + distance : 8 * distance + k;
            const int z = NATURAL_TO_ZIGZAG[natural];
            const int quantizer = q ? q[z] : 0;
            plane[k] = image.coefficients[c].planes[z].data();
            weight[k] = quantizer * EDGE_WEIGHTS[k];
            if (k == 0) {
                coded_z = z;
                max_value = max_value_for(z, quantizer);
            }
        }
        max_length = bit_length(static_cast<std::uint32_t>(max_value));
        split = max_length > t ? max_length - t : 0;
    }

    // The weighted sum of the line's other entries of block b against
    // neighbour block nb, in wrapping 32-bit arithmetic.
    std::uint32_t boundary(int b, int nb) const {
        std::uint32_t sum = 0;
        for (int k = 1; k < 8; ++k) {
            const int term = k % 2 ? plane[k][b] + plane[k][nb] : plane[k][b] - plane[k][nb];
            sum += static_cast<std::uint32_t>(term) * static_cast<std::uint32_t>(weight[k]);
        }
        return sum;
    }
    // Prediction of the value of block b from neighbour block nb, rounded
    // half away from zero and clamped.
    int predict(int b, int nb) const {
        return edge_prediction(boundary(b, nb), plane[0][nb], weight[0], max_value);
    }
    int predict_with(int correction, int nb) const {
        return std::clamp(plane[0][nb] + correction, -max_value, max_value);
    }
    // The boundary corrections of blocks first .. first + n - 1, each
    // against the block `back` before it, into out[0 .. n - 1]: many blocks
    // at a time, which the compiler vectorizes. REQUIRES: first >= back.
    void corrections(int first, int n, int back, std::uint32_t* sums, std::int32_t* out) const;
    // Turns the corrections of blocks first .. first + n - 1 in values[]
    // into their predictions (predict_with), vectorized like corrections().
    void predictions(int first, int n, int back, std::int32_t* __restrict values) const;
};

TESSARY_PLANE_PASS void EdgeLine::corrections(int first, int n, int back, std::uint32_t* sums,
                                              std::int32_t* out) const {
    for (int i = 0; i < n; ++i) sums[i] = boundary(first + i, first + i - back);
    boundary_corrections(sums, static_cast<std::size_t>(n), weight[0], out);
}

TESSARY_PLANE_PASS void EdgeLine::predictions(int first, int n, int back,
                                              std::int32_t* __restrict values) const {
    for (int i = 0; i < n; ++i) values[i] = predict_with(values[i], first + i - back);
}

// The corrections of a line's blocks, worked out ahead a window of blocks
// at a time, for a walk in increasing block order; or, for the encoder,
// which knows the neighbours' values ahead too, their whole predictions.
class CorrectionWindow {
public:
    static constexpr int BLOCKS = 2048;
    CorrectionWindow() : sums_(BLOCKS), values_(BLOCKS) {}
    // `w`: blocks per grid row.
    void start(const EdgeLine* line, int w, int blocks) {
        line_ = line;
        w_ = w;
        back_ = line->first_row ? w : 1;
        blocks_ = blocks;
        first_ = end_ = 0;
    }
    // The correction of block b; no smaller than at the previous call.
    // Working out the next window takes a call, which goes through
    // io.call_out. REQUIRES: b >= back.
    template <class Io>
    TESSARY_INLINE_BODY int at(int b, Io& io) {
        if (b >= end_) io.call_out([this, b]() { fill_corrections(b); });
        return values_[b - first_];
    }
    // The prediction of block b (prediction_of), for any b, likewise.
    // REQUIRES: every value of the line's planes is final.
    template <class Io>
    TESSARY_INLINE_BODY int prediction_at(int b, Io& io) {
        if (b >= end_) io.call_out([this, b]() { fill_predictions(b); });
        return values_[b - first_];
    }

private:
    void fill_corrections(int b) {
        first_ = b;
        end_ = std::min(b + BLOCKS, blocks_);
        line_->corrections(first_, end_ - first_, back_, sums_.data(), values_.data());
    }
    void fill_predictions(int b) {
        first_ = b;
        end_ = std::min(b + BLOCKS, blocks_);
        std::int32_t* const values = values_.data();
        // Blocks before `back` have no neighbour: the first row, or block 0.
        const int from = std::max(first_, back_);
        for (int i = first_; i < std::min(from, end_); ++i) values[i - first_] = 0;
        if (end_ > from) {
            line_->corrections(from, end_ - from, back_, sums_.data(), values + (from - first_));
            line_->predictions(from, end_ - from, back_, values + (from - first_));
        }
        if (!line_->first_row) {  // nor the first column of every later row
            for (int row = (first_ + w_ - 1) / w_ * w_; row < end_; row += w_) values[row - first_] = 0;
        }
        assert(predictions_are_blockwise());
    }
    // Whether the window holds the predictions EdgeLine::predict gives, block by block.
    bool predictions_are_blockwise() const {
        for (int b = first_; b < end_; ++b) {
            const bool neighbour = line_->first_row ? b >= w_ : b % w_ != 0;
            if (values_[b - first_] != (neighbour ? line_->predict(b, b - back_) : 0)) return false;
        }
        return true;
    }

    std::vector<std::uint32_t> sums_;
    std::vector<std::int32_t> values_;
    const EdgeLine* line_ = nullptr;
    int w_ = 1, back_ = 1, blocks_ = 0, first_ = 0, end_ = 0;
};

struct EdgeModels {
    SymbolModel length;
    BinaryModel low;
    BinaryModel high;
    BinaryModel sign;
    // Nodes by index: low and sign push whole context tuples.
    BinaryModel::Counts* const low_pairs;
    const int low_bits;
    BinaryModel::Counts* const sign_nodes;
    EdgeModels(int k, int t)
        : length(LENGTH_SYMBOLS, std::max(k, LENGTH_SYMBOLS), 2),
          low(16, 2),
          high(t <= 4 ? 16 : 1 << t, 3),
          sign(11, 1),
          low_pairs(table_of(low)),
          low_bits(low.context_bits()),
          sign_nodes(table_of(sign)) {
        require_pairs(length);
    }
    void halve_counts() {
        length.halve_counts();
        low.halve_counts();
        high.halve_counts();
        sign.halve_counts();
    }
};

// Contexts of one visited block, pushed in the order both directions use.
struct EdgeBlock {
    EdgeModels& models;
    const EdgeLine& line;
    int pred;
    int magnitude_class;  // |pred| >> split
    int remaining;

    EdgeBlock(EdgeModels& m, const EdgeLine& l, int prediction, int remaining_count)
        : models(m), line(l), pred(prediction), remaining(remaining_count) {
        const int a = pred < 0 ? -pred : pred;
        magnitude_class = a >> line.split;
        models.length.set_pair(bit_length(static_cast<std::uint32_t>(a)), remaining);
    }
    // A call to find the node goes through io.call_out.
    template <class Io>
    TESSARY_INLINE_BODY BinaryModel::Counts& high_node(int prefix, int n, Io& io) {
        models.high.shift_contexts(magnitude_class, prefix);
        models.high.shift_context(n - line.split);
        BinaryModel::Counts* node = models.high.node_at_hand();
        if (node != nullptr) return *node;
        return io.call_out([this]() -> BinaryModel::Counts& { return models.high.node(); });
    }
    // remaining (at most 7) and p (below the split) are below the model's 16 contexts.
    BinaryModel::Counts& low_node(int p) { return models.low_pairs[remaining << models.low_bits | p]; }
    // 0, 1 above, 2 below.
    BinaryModel::Counts& sign_node() { return models.sign_nodes[(pred != 0) + (pred < 0)]; }
};

bool settings_valid(const SegmentParts& parts, int k, int t) {
    if (!segment_count_valid(k)) return fail<Message::segment_count_out_of_range>(parts.report, k);
    if (!noise_threshold_in_range(t)) return fail<Message::noise_threshold_out_of_range>(parts.report, t);
    return true;
}

// Blocks whose edge still holds non-zero values, in raster order: the only
// ones a position of that edge visits.
struct ActiveBlocks {
    std::vector<std::uint32_t> blocks;
    std::size_t count = 0;

    ActiveBlocks(const std::uint8_t* counts, int block_count) : blocks(block_count) {
        for (int b = 0; b < block_count; ++b) {
            if (counts[b] != 0) blocks[count++] = static_cast<std::uint32_t>(b);
        }
    }
    void drop_finished(const std::uint8_t* counts) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t b = blocks[i];
            blocks[kept] = b;  // kept only if something is left: no branch
            kept += counts[b] != 0;
        }
        count = kept;
    }
};

// The non-zero values of each block's edges not yet coded: working copies,
// so that the counts of the image stay as they are.
struct RemainingCounts {
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> column;
    RemainingCounts(const ImageState& image, int c)
        : row(image.nonzero_row[c]), column(image.nonzero_column[c]) {}
};

// The prediction of block b, 0 without a neighbour across the line's
// boundary; from corrections worked out ahead when there is a window.
template <class Io>
TESSARY_INLINE_BODY int prediction_of(const EdgeLine& line, int b, const GridWalk& grid,
                                      CorrectionWindow* window, Io& io) {
    const bool neighbour = line.first_row ? grid.row >= 1 : grid.column(b) != 0;
    if (!neighbour) return 0;
    const int nb = line.first_row ? b - grid.w : b - 1;
    return window != nullptr ? line.predict_with(window->at(b, io), nb) : line.predict(b, nb);
}

// Codes the values at the line's position of the active blocks; `coded` is
// the plane of that position.
template <Direction D>
TESSARY_INLINE_BODY bool code_line(CoderOf<D>& coder, EdgeModels& models, const EdgeLine& line,
                                   PlaneOf<D> coded, std::uint8_t* counts, const ActiveBlocks& active, int w,
                                   int blocks, CorrectionWindow& ahead) {
    // The coder's state is taken for one line only: between lines it stays
    // in memory, where the calls made there cannot claim registers for it.
    SegmentCoder<D> io(coder);
    models.length.limit_symbols(line.max_length);
    CorrectionWindow* window = nullptr;
    if (worth_ahead(active.count, blocks)) {
        ahead.start(&line, w, blocks);
        window = &ahead;
    }
    const auto code_block = [&](int b, int prediction) TESSARY_INLINE_LAMBDA {
        EdgeBlock block(models, line, prediction, counts[b]);
        int v = encodes(D) ? coded[b] : 0;
        const bool ok = code_value(
            io, models.length, line.max_length, v,
            [&](int n, int p, int prefix) -> BinaryModel::Counts& {
                return p < line.split ? block.low_node(p) : block.high_node(prefix, n, io);
            },
            [&]() -> BinaryModel::Counts& { return block.sign_node(); });
        if (!ok) return false;
        if (v != 0) --counts[b];
        if constexpr (D == Direction::decode) {
            coded[b] = static_cast<std::int16_t>(v);
        }
        return true;
    };
    if constexpr (encodes(D)) {
        if (window != nullptr) {  // whole predictions ahead: no walk of the grid
            for (std::size_t i = 0; i < active.count; ++i) {
                const int b = static_cast<int>(active.blocks[i]);
                code_block(b, window->prediction_at(b, io));
            }
            return true;
        }
    }
    GridWalk grid(w);
    for (std::size_t i = 0; i < active.count; ++i) {
        const int b = static_cast<int>(active.blocks[i]);
        grid.move_to(b);
        if (!code_block(b, prediction_of(line, b, grid, window, io))) return false;
    }
    // Once per position: corrupt data still decodes to lengths within the
    // maximum, so the rest of the position costs only time.
    return !io.corrupt();
}

template <Direction D>
TESSARY_INLINE_BODY bool code_edges(const SegmentParts& parts, CoderOf<D>& coder, int c) {
    ImageOf<D>& image = parts.image;
    const int k = parts.settings.segment_count[c];
    const int t = parts.settings.noise_threshold[c];
    if (!settings_valid(parts, k, t)) return false;
    EdgeModels models(k, t);
    const int w = image.components[c].block_columns;
    const int blocks = image.components[c].block_count;
    RemainingCounts remaining(image, c);
    std::uint8_t* counts[2] = {remaining.row.data(), remaining.column.data()};
    ActiveBlocks active[2] = {{counts[0], blocks}, {counts[1], blocks}};
    CorrectionWindow ahead;
    for (int index = 0; index < 14; ++index) {
        const EdgeLine line(image, c, index, t);
        const PlaneOf<D> coded = image.coefficients[c].planes[line.coded_z].data();
        const int edge = index % 2;  // 0: first row, 1: first column
        if (!code_line<D>(coder, models, line, coded, counts[edge], active[edge], w, blocks, ahead))
            return corrupt_data(parts.report);
        active[edge].drop_finished(counts[edge]);
        models.halve_counts();
    }
    return true;
}

}  // namespace

TESSARY_DISPATCH bool encode_edge_coefficients(const SegmentParts& parts, ArithmeticEncoder& coder,
                                               int component) {
    return code_edges<Direction::encode>(parts, coder, component);
}

TESSARY_DISPATCH bool decode_edge_coefficients(const SegmentParts& parts, ArithmeticDecoder& coder,
                                               int component) {
    return code_edges<Direction::decode>(parts, coder, component);
}

}  // namespace tessary
