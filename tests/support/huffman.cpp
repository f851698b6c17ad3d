/*
 * Builds Huffman-coded scans by hand and runs them through the library's decoding and encoding
 * steps. A test describes its codes with a FlatTable, writes them with a BitString and passes
 * header and data to decode; encode then works on the coefficients left in the same context.
 */
#include "huffman.h"

#include <algorithm>
#include <stdexcept>

#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/marker_segments.h"
#include "markers.h"

namespace huffman_test {

Bytes FlatTable::segment() const {
    Bytes counts(16, 0);
    // The entry at length - 1 counts the codes of that length, so length must be 1 to 16. With all
    // other counts zero, canonical codes run 0, 1, 2 and so on, which is why code() can return the
    // list index.
    counts[static_cast<std::size_t>(length - 1)] = static_cast<std::uint8_t>(symbols.size());
    return markers::huffman_segment(table_class, number, counts, symbols);
}

int FlatTable::code(int symbol) const {
    const auto at = std::find(symbols.begin(), symbols.end(), static_cast<std::uint8_t>(symbol));
    return at == symbols.end() ? -1 : static_cast<int>(at - symbols.begin());
}

void BitString::put(std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        // used_ starts at 8, so the first bit opens a byte, and pad() adds nothing to an empty
        // string.
        if (used_ == 8) {
            bytes_.push_back(0);
            used_ = 0;
        }
        if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> used_);
        ++used_;
    }
}

void BitString::symbol(const FlatTable& table, int symbol) {
    const int code = table.code(symbol);
    if (code < 0) throw std::logic_error("symbol not in the test table");
    put(static_cast<std::uint32_t>(code), table.length);
}

void BitString::coefficient(const FlatTable& table, int run, int v) {
    int s = 0;
    for (int m = v < 0 ? -v : v; m != 0; m >>= 1) ++s;
    symbol(table, run << 4 | s);
    // Negative values are stored as v - 1 cut to s bits: -3 has s = 2 and gives -4 & 3 = 00, while
    // 3 gives 11. Zero writes no value bits.
    put(static_cast<std::uint32_t>(v > 0 ? v : v - 1) & ((1u << s) - 1), s);
}

void BitString::pad(int pad_bit) {
    while (used_ != 8) put(static_cast<std::uint32_t>(pad_bit), 1);
}

Bytes gray_frame(std::uint8_t sof_type, int width, int height) {
    return markers::concat(
        {markers::quant_segment(0, 1), markers::frame_header(sof_type, width, height, {{1, 0x11, 0}})});
}

Bytes scan(int ss, int se, int ah_al) { return markers::scan_header({{1, 0x00}}, ss, se, ah_al); }

Bytes restart_segment(int interval) {
    return markers::segment(0xDD,
                            {static_cast<std::uint8_t>(interval >> 8), static_cast<std::uint8_t>(interval)});
}

bool decode(tessary::CodecContext& ctx, const Bytes& header, const Bytes& data) {
    markers::reset_state(ctx);
    ctx.image.header_data = header;
    ctx.image.huffman_data = data;
    return tessary::setup_frame(ctx) && tessary::decode_jpeg_scans(ctx);
}

bool encode(tessary::CodecContext& ctx) {
    // Clearing first leaves only newly encoded bytes to compare.
    ctx.image.huffman_data.clear();
    return tessary::encode_jpeg_scans(ctx);
}

}  // namespace huffman_test
