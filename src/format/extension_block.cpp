#include "format/extension_block.h"

#include "core/codec_context.h"
#include "core/constants.h"

namespace tessary {

namespace {

constexpr std::uint8_t KNOWN_FLAGS = EXTENSION_REFINEMENT_LIMIT | EXTENSION_STANDARD_TABLES | EXTENSION_PADDING_BYTE;
constexpr int LIMIT_BYTES = 4;  // big-endian

std::uint8_t flags_of(const ImageState& image) {
    std::uint8_t flags = 0;
    if (image.refinement_limit != NO_REFINEMENT_LIMIT) flags |= EXTENSION_REFINEMENT_LIMIT;
    if (image.standard_huffman_tables) flags |= EXTENSION_STANDARD_TABLES;
    if (image.padding_byte) flags |= EXTENSION_PADDING_BYTE;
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
    return true;
}

}  // namespace tessary
