/*
 * Builds JPEG marker segments byte by byte and splits header buffers back into segments. The
 * builders for frames, scans and tables each assemble a payload and pass it to segment, which puts
 * marker and length in front; concat joins the results. They do not check their values, so a test
 * can also build invalid segments. In the other direction, segments_of relies on the library's
 * SegmentWalker.
 */
#include "markers.h"

#include <algorithm>

#include "codec/codec_context.h"
#include "codec/jpeg_steps.h"
#include "jpeg/segment_walker.h"

namespace markers {

Bytes segment(std::uint8_t type, const Bytes& payload) {
    // The length covers its own two bytes but not the marker: a 65-byte payload stores 67, as 00
    // 43, and takes 69 bytes in all. Only 16 bits are written, so a payload may have at most 65533
    // bytes.
    const std::size_t stored = payload.size() + 2;
    Bytes out(payload.size() + 4);
    out[0] = 0xFF;
    out[1] = type;
    out[2] = static_cast<std::uint8_t>(stored >> 8);
    out[3] = static_cast<std::uint8_t>(stored);
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    return out;
}

Bytes frame_header(std::uint8_t type, int width, int height, const std::vector<FrameComponent>& components,
                   int precision) {
    // Height comes before width, each with its high byte first: a width of 300 becomes 01 2C.
    Bytes payload = {static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(height >> 8),
                     static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(width >> 8),
                     static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(components.size())};
    for (const FrameComponent& c : components) payload.insert(payload.end(), {c.id, c.sampling, c.quant_table});
    return segment(type, payload);
}

Bytes quant_segment(int table, std::uint8_t value) {
    // One byte for the table number plus 64 values; the first is overwritten below. A table number
    // under 16 leaves the high nibble zero, which marks 8-bit values.
    Bytes payload(65, value);
    payload[0] = static_cast<std::uint8_t>(table);
    return segment(0xDB, payload);
}

Bytes scan_header(const std::vector<ScanComponent>& components, int ss, int se, int ah_al) {
    Bytes payload = {static_cast<std::uint8_t>(components.size())};
    for (const ScanComponent& c : components) payload.insert(payload.end(), {c.id, c.tables});
    // The last byte packs two numbers, the high bit position in the upper nibble and the low one
    // in the lower.
    payload.insert(payload.end(),
                   {static_cast<std::uint8_t>(ss), static_cast<std::uint8_t>(se), static_cast<std::uint8_t>(ah_al)});
    return segment(0xDA, payload);
}

Bytes huffman_table_body(const Bytes& counts, const Bytes& symbols) {
    Bytes body(counts.size() + symbols.size());
    std::copy(counts.begin(), counts.end(), body.begin());
    std::copy(symbols.begin(), symbols.end(), body.begin() + static_cast<long>(counts.size()));
    return body;
}

Bytes huffman_segment(int table_class, int number, const Bytes& counts, const Bytes& symbols) {
    Bytes payload = huffman_table_body(counts, symbols);
    // The class goes into the high nibble, so AC table 1 gives 0x11.
    payload.insert(payload.begin(), static_cast<std::uint8_t>(table_class << 4 | number));
    return segment(0xC4, payload);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<Bytes> segments_of(const Bytes& header) {
    std::vector<Bytes> segments;
    tessary::SegmentWalker walk(header);
    // The loop ends when next() returns false; each segment is copied out, so the result does not
    // depend on `header` afterwards.
    for (tessary::MarkerSegment segment; walk.next(segment);)
        segments.emplace_back(header.begin() + static_cast<long>(segment.start),
                              header.begin() + static_cast<long>(segment.end));
    return segments;
}

// The counts add up to 1 + 5 + 6 = 12, matching the twelve symbols 0 to 11.
const Bytes DC_LUMINANCE_BODY = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                                 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// The first row holds the counts, which add up to 162, the number of symbols after it. A symbol
// has the zero run in its high nibble and the value size in its low one; 0x00 ends a block and
// 0xf0 stands for sixteen zeros.
const Bytes AC_LUMINANCE_BODY = {
    0,    2,    1,    3,    3,    2,    4,    3,    5,    5,    4,    4,    0,    0,    1,    0x7d,
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa};

void reset_state(tessary::CodecContext& ctx) {
    tessary::reset_image_state(ctx);
    ctx.report.clear();
    ctx.report.message[0] = '\0';  // the tables of cases expect no text when nothing happened
    // Replaces the settings as a whole, so nothing chosen by an earlier case carries over.
    ctx.settings = tessary::CodecSettings{};
}

}  // namespace markers
