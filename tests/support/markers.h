// Builders of small JPEG marker segments and a state reset for the tests of
// the JPEG structure code.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tessary {
struct CodecContext;
}

namespace markers {

using Bytes = std::vector<std::uint8_t>;

struct FrameComponent {
    std::uint8_t id;
    std::uint8_t sampling;  // high nibble horizontal, low nibble vertical
    std::uint8_t quant_table;
};

struct ScanComponent {
    std::uint8_t id;
    std::uint8_t tables;  // high nibble DC, low nibble AC
};

// 0xFF, type, stored length (payload + 2), payload.
Bytes segment(std::uint8_t type, const Bytes& payload);
Bytes frame_header(std::uint8_t type, int width, int height, const std::vector<FrameComponent>& components,
                   int precision = 8);
// An 8-bit table whose 64 values all equal `value`.
Bytes quant_segment(int table, std::uint8_t value);
Bytes scan_header(const std::vector<ScanComponent>& components, int ss = 0, int se = 63, int ah_al = 0);
// The 16 counts and the symbols of one table, after its class/number byte.
Bytes huffman_table_body(const Bytes& counts, const Bytes& symbols);
Bytes huffman_segment(int table_class, int number, const Bytes& counts, const Bytes& symbols);
Bytes concat(std::initializer_list<Bytes> parts);
// The complete segments of a header buffer in order, each from its 0xFF; a
// damaged segment ends the list.
std::vector<Bytes> segments_of(const Bytes& header);

// The four typical tables of T.81 Annex K as counts + symbols.
extern const Bytes DC_LUMINANCE_BODY;
extern const Bytes AC_LUMINANCE_BODY;

// Empties the image state and the failure report (message text too), settings automatic.
void reset_state(tessary::CodecContext& ctx);

}  // namespace markers
