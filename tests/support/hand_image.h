// Small hand-built image states: components with a plain block grid (no
// padding, 1x1 sampling), zero-filled planes and per-block arrays.
#pragma once
#include <array>
#include <cstdint>

#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"

namespace hand_image {

using QuantTable = std::array<std::uint16_t, 64>;

inline QuantTable flat_quant(std::uint16_t q) {
    QuantTable table;
    table.fill(q);
    return table;
}

// Empties the image state and the failure report, then declares `count` components.
inline void start_image(tessary::CodecContext& ctx, int count) {
    tessary::reset_image_state(ctx);
    ctx.report.clear();
    ctx.report.message[0] = '\0';
    ctx.image.component_count = count;
}

// Gives component c a grid of columns x rows blocks (all of them image
// blocks), zero-filled planes and per-block arrays, and quantization table c.
inline void add_component(tessary::CodecContext& ctx, int c, int columns, int rows, const QuantTable& quant) {
    tessary::ImageState& image = ctx.image;
    const int count = columns * rows;
    for (int z = 0; z < 64; ++z) image.quant_tables[c][z] = quant[z];
    tessary::ComponentInfo& info = image.components[c];
    info.quant_table = image.quant_tables[c];
    info.h_sampling = info.v_sampling = info.blocks_per_mcu = 1;
    info.block_columns = info.image_block_columns = columns;
    info.block_rows = info.image_block_rows = rows;
    info.block_count = info.image_block_count = count;
    info.component_id = c + 1;
    image.allocate_blocks(c, static_cast<std::size_t>(count));
}

// Coefficient at zigzag position z of block b of component c.
inline std::int16_t& coefficient(tessary::CodecContext& ctx, int c, int b, int z) {
    return ctx.image.coefficients[c].planes[z][b];
}

}  // namespace hand_image
