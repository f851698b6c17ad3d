#include "jpeg/padding_bytes.h"

#include "core/codec_context.h"
#include "jpeg/huffman_encoder.h"

namespace tessary {

int PaddingBytes::take(BitReader& reader, std::uint64_t end) {
    if (end != reader.bits_consumed() / 8 + 1) return -1;
    const std::uint32_t byte = reader.peek16() >> 8;
    if (byte != 0xFF && byte != 0x00) return -1;
    reader.consume(8);
    return static_cast<int>(byte & 1);
}

void settle_padding_bytes(CodecContext& ctx, const PaddingBytes& bytes) {
    ImageState& image = ctx.image;
    if (!bytes.any()) return;
    if (image.padding_byte && scans_code_back_identically(ctx)) return;
    image.padding_byte = false;
    warn(ctx, ErrorCode::not_reproducible, "inconsistent use of padbits");
}

}  // namespace tessary
