// Hand-built image states and whole-component round trips for the segment
// coder tests.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis/range_check.h"
#include "coder/arithmetic_coder.h"
#include "common/bit_length.h"
#include "codec/codec_context.h"
#include "format/segments.h"
#include "hand_image.h"
#include "jpeg/zigzag.h"
#include "streams/reader.h"
#include "streams/writer.h"

namespace segments_test {

using hand_image::coefficient;
using hand_image::flat_quant;
using hand_image::QuantTable;
using hand_image::start_image;
using tessary::CodecContext;

// The parts of `ctx` the segment coders take.
inline tessary::SegmentParts segment_parts(CodecContext& ctx) {
    return {ctx.image, ctx.settings, ctx.report};
}

// A table that mixes 1, middle, large and zero quantizers, with zeros also
// at edge positions and (when dc_zero) at DC.
inline QuantTable mixed_quant(bool dc_zero) {
    QuantTable table;
    for (int z = 0; z < 64; ++z) {
        static const std::uint16_t cycle[] = {1, 3, 16, 0, 255, 7, 65535, 40};
        table[z] = cycle[z % 8];
    }
    table[0] = dc_zero ? 0 : 2;
    return table;
}

// Gives component c a grid of rows x columns blocks (see hand_image), the
// identity scan order and the two settings.
inline void add_component(CodecContext& ctx, int c, int rows, int columns, const QuantTable& quant, int k = 10,
                          int t = 6) {
    hand_image::add_component(ctx, c, columns, rows, quant);
    for (int i = 0; i < 64; ++i) ctx.image.scan_order[c][i] = static_cast<std::uint8_t>(i);
    ctx.settings.segment_count[c] = static_cast<std::uint8_t>(k);
    ctx.settings.noise_threshold[c] = static_cast<std::uint8_t>(t);
}

inline int bound_at(const CodecContext& ctx, int c, int z) {
    return tessary::max_value_for(z, ctx.image.components[c].quant_table[z]);
}

// Random values within the range-check bounds; each non-zero value gets a
// uniformly chosen bit length so that every length occurs. Low frequencies
// are denser, as in photos.
inline void fill_random(CodecContext& ctx, int c, std::uint32_t seed, int density_percent) {
    std::mt19937 random(seed);
    const int blocks = ctx.image.components[c].block_count;
    for (int z = 0; z < 64; ++z) {
        const int bound = bound_at(ctx, c, z);
        if (bound == 0) continue;
        const int max_length = tessary::bit_length(static_cast<std::uint32_t>(bound));
        const int chance = density_percent * (80 - z) / 80;
        for (int b = 0; b < blocks; ++b) {
            if (static_cast<int>(random() % 100) >= chance) continue;
            const int n = 1 + static_cast<int>(random() % max_length);
            int m = (1 << (n - 1)) | static_cast<int>(random() % (1u << (n - 1)));
            if (m > bound) m = bound;
            coefficient(ctx, c, b, z) = static_cast<std::int16_t>(random() % 2 ? -m : m);
        }
    }
}

// What the compressor's zero distribution step finds before the segments are
// coded, worked out here block by block: nonzero_inner, nonzero_row,
// nonzero_column, the highest inner column and row, and the scan order (AC
// positions by ascending count of zero blocks, ties in zigzag order).
inline void count_nonzeros(CodecContext& ctx, int c) {
    tessary::ImageState& image = ctx.image;
    const int blocks = image.components[c].block_count;
    int zeros[64] = {};
    for (int z = 1; z < 64; ++z)
        for (int b = 0; b < blocks; ++b) zeros[z] += coefficient(ctx, c, b, z) == 0;
    std::array<std::uint8_t, 64>& order = image.scan_order[c];
    for (int i = 0; i < 64; ++i) order[i] = static_cast<std::uint8_t>(i);
    std::stable_sort(order.begin() + 1, order.end(), [&](int a, int b) { return zeros[a] < zeros[b]; });
    for (int b = 0; b < blocks; ++b) {
        int inner = 0, row = 0, column = 0, max_x = 0, max_y = 0;
        for (int z = 1; z < 64; ++z) {
            if (coefficient(ctx, c, b, z) == 0) continue;
            const int y = tessary::ZIGZAG_TO_NATURAL[z] >> 3, x = tessary::ZIGZAG_TO_NATURAL[z] & 7;
            (y == 0 ? row : x == 0 ? column : inner) += 1;
            if (x != 0 && y != 0) max_x = std::max(max_x, x), max_y = std::max(max_y, y);
        }
        image.nonzero_inner[c][b] = static_cast<std::uint8_t>(inner);
        image.nonzero_row[c][b] = static_cast<std::uint8_t>(row);
        image.nonzero_column[c][b] = static_cast<std::uint8_t>(column);
        image.inner_max_x[c][b] = static_cast<std::uint8_t>(max_x);
        image.inner_max_y[c][b] = static_cast<std::uint8_t>(max_y);
    }
}

struct ComponentSnapshot {
    std::vector<tessary::CoefficientPlane> planes;
    std::vector<std::uint8_t> inner, row, column, max_x, max_y;
    std::array<std::uint8_t, 64> order;
};

inline ComponentSnapshot snapshot(const CodecContext& ctx, int c) {
    const tessary::ImageState& image = ctx.image;
    ComponentSnapshot s;
    for (const auto& plane : image.coefficients[c].planes) s.planes.push_back(plane);
    s.inner = image.nonzero_inner[c];
    s.row = image.nonzero_row[c];
    s.column = image.nonzero_column[c];
    s.max_x = image.inner_max_x[c];
    s.max_y = image.inner_max_y[c];
    s.order = image.scan_order[c];
    return s;
}

// What a decoder starts from: zero planes and arrays, identity order.
inline void clear_component(CodecContext& ctx, int c) {
    tessary::ImageState& image = ctx.image;
    for (auto& plane : image.coefficients[c].planes) std::fill(plane.begin(), plane.end(), 0);
    for (auto* v : {&image.nonzero_inner[c], &image.nonzero_row[c], &image.nonzero_column[c],
                    &image.inner_max_x[c], &image.inner_max_y[c]}) {
        std::fill(v->begin(), v->end(), 0);
    }
    for (int i = 0; i < 64; ++i) image.scan_order[c][i] = static_cast<std::uint8_t>(i);
}

// The six segments of a component, in container order.
inline bool encode_segments(CodecContext& ctx, tessary::ArithmeticEncoder& coder, int c) {
    using namespace tessary;
    return encode_scan_order(segment_parts(ctx), coder, c) &&
           encode_inner_counts(segment_parts(ctx), coder, c) &&
           encode_inner_coefficients(segment_parts(ctx), coder, c) &&
           encode_edge_counts(segment_parts(ctx), coder, c) &&
           encode_edge_coefficients(segment_parts(ctx), coder, c) && encode_dc(segment_parts(ctx), coder, c);
}

inline bool decode_segments(CodecContext& ctx, tessary::ArithmeticDecoder& coder, int c) {
    using namespace tessary;
    return decode_scan_order(segment_parts(ctx), coder, c) &&
           decode_inner_counts(segment_parts(ctx), coder, c) &&
           decode_inner_coefficients(segment_parts(ctx), coder, c) &&
           decode_edge_counts(segment_parts(ctx), coder, c) &&
           decode_edge_coefficients(segment_parts(ctx), coder, c) && decode_dc(segment_parts(ctx), coder, c);
}

// Encodes components first..last with one coder; returns the body.
inline tessary::ByteVector encode_components(CodecContext& ctx, int first, int last) {
    tessary::Writer writer;
    {
        tessary::ArithmeticEncoder coder(writer);
        for (int c = first; c <= last; ++c) {
            if (!encode_segments(ctx, coder, c)) return {};
        }
        coder.finish();
    }
    return writer.view();
}

}  // namespace segments_test
