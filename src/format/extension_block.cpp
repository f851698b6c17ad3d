#include "format/extension_block.h"

#include "analysis/range_check.h"
#include "core/codec_context.h"
#include "core/constants.h"
#include "format/segments.h"

namespace tessary {

namespace {

constexpr std::uint8_t KNOWN_FLAGS =
    EXTENSION_REFINEMENT_LIMIT | EXTENSION_STANDARD_TABLES | EXTENSION_PADDING_BYTE | EXTENSION_WIDE_DC |
    EXTENSION_ZERO_RUNS | EXTENSION_RUN_CAP | EXTENSION_SCAN_END_PAD;
constexpr int LIMIT_BYTES = 4;    // big-endian
constexpr int WIDE_DC_BYTES = 2;  // big-endian
constexpr int RUN_CAP_BYTES = 2;     // big-endian: the cap, its top bit for refinement scans too
constexpr int LONGEST_RUN = 0x7FFF;  // of any table
constexpr std::uint32_t CAP_IN_REFINEMENT = 0x8000;

std::uint8_t flags_of(const ImageState& image) {
    std::uint8_t flags = 0;
    if (image.refinement_limit != NO_REFINEMENT_LIMIT) flags |= EXTENSION_REFINEMENT_LIMIT;
    if (image.standard_huffman_tables) flags |= EXTENSION_STANDARD_TABLES;
    if (image.padding_byte) flags |= EXTENSION_PADDING_BYTE;
    if (image.wide_dc > 0) flags |= EXTENSION_WIDE_DC;
    if (image.zero_runs_before_eob) flags |= EXTENSION_ZERO_RUNS;
    if (image.eob_run_cap > 0) flags |= EXTENSION_RUN_CAP;
    if (image.scan_end_pad_differs) flags |= EXTENSION_SCAN_END_PAD;
    return flags;
}

}  // namespace

bool needs_extension_block(const ImageState& image) { return flags_of(image) != 0; }

void write_extension_block(const ImageState& image, Writer& out) {
    const std::uint8_t flags = flags_of(image);
    if (flags == 0) return;
    out.put_byte(EXTENSION_BLOCK_CODE);
    out.put_byte(flags);
    if (flags & EXTENSION_REFINEMENT_LIMIT) {
        const std::uint32_t limit = image.refinement_limit;
        const std::uint8_t bytes[LIMIT_BYTES] = {
            static_cast<std::uint8_t>(limit >> 24), static_cast<std::uint8_t>(limit >> 16),
            static_cast<std::uint8_t>(limit >> 8), static_cast<std::uint8_t>(limit)};
        out.write_bytes(bytes, LIMIT_BYTES);
    }
    if (flags & EXTENSION_WIDE_DC) {
        const auto bound = static_cast<std::uint32_t>(image.wide_dc);
        const std::uint8_t bytes[WIDE_DC_BYTES] = {static_cast<std::uint8_t>(bound >> 8),
                                                   static_cast<std::uint8_t>(bound)};
        out.write_bytes(bytes, WIDE_DC_BYTES);
    }
    if (flags & EXTENSION_RUN_CAP) {
        const auto cap = static_cast<std::uint32_t>(image.eob_run_cap) |
                         (image.eob_run_cap_refinement ? CAP_IN_REFINEMENT : 0);
        const std::uint8_t bytes[RUN_CAP_BYTES] = {static_cast<std::uint8_t>(cap >> 8),
                                                   static_cast<std::uint8_t>(cap)};
        out.write_bytes(bytes, RUN_CAP_BYTES);
    }
}

bool read_extension_block(CodecContext& ctx, Reader& in) {
    std::uint8_t flags = 0;
    if (!in.next_byte(flags)) return fail(ctx, ErrorCode::truncated, "unexpected end of data encountered");
    // Flags of a later format are codes this version does not know.
    if (flags & ~KNOWN_FLAGS)
        return fail(ctx, ErrorCode::incompatible_version, "unknown header code, use newer version of %s",
                    PROGRAM_NAME);
    ImageState& image = ctx.image;
    image.refinement_limit = NO_REFINEMENT_LIMIT;
    if (flags & EXTENSION_REFINEMENT_LIMIT) {
        std::uint8_t bytes[LIMIT_BYTES];
        if (in.read_bytes(bytes, LIMIT_BYTES) != LIMIT_BYTES)
            return fail(ctx, ErrorCode::truncated, "unexpected end of data encountered");
        image.refinement_limit = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                                 std::uint32_t{bytes[2]} << 8 | bytes[3];
    }
    image.standard_huffman_tables = (flags & EXTENSION_STANDARD_TABLES) != 0;
    image.padding_byte = (flags & EXTENSION_PADDING_BYTE) != 0;
    image.scan_end_pad_differs = (flags & EXTENSION_SCAN_END_PAD) != 0;
    image.wide_dc = 0;
    if (flags & EXTENSION_WIDE_DC) {
        std::uint8_t bytes[WIDE_DC_BYTES];
        if (in.read_bytes(bytes, WIDE_DC_BYTES) != WIDE_DC_BYTES)
            return fail(ctx, ErrorCode::truncated, "unexpected end of data encountered");
        const int bound = bytes[0] << 8 | bytes[1];
        // The models and the prediction are sized for bounds up to WIDE_DC_MAX.
        if (bound == 0 || bound > WIDE_DC_MAX) return corrupt_data(ctx);
        image.wide_dc = bound;
    }
    image.zero_runs_before_eob = (flags & EXTENSION_ZERO_RUNS) != 0;
    image.eob_run_cap = 0;
    image.eob_run_cap_refinement = false;
    if (flags & EXTENSION_RUN_CAP) {
        std::uint8_t bytes[RUN_CAP_BYTES];
        if (in.read_bytes(bytes, RUN_CAP_BYTES) != RUN_CAP_BYTES)
            return fail(ctx, ErrorCode::truncated, "unexpected end of data encountered");
        const int cap = (bytes[0] << 8 | bytes[1]) & LONGEST_RUN;
        if (cap == 0) return corrupt_data(ctx);
        image.eob_run_cap = cap;
        image.eob_run_cap_refinement = (bytes[0] << 8 & CAP_IN_REFINEMENT) != 0;
    }
    return true;
}

}  // namespace tessary
