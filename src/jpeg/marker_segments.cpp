// Marker segment interpreter: applies one segment of header_data to the image
// state, and walks the header up to the next scan header.
#include "jpeg/marker_segments.h"

#include "codec/codec_context.h"
#include "jpeg/segment_bytes.h"
#include "jpeg/segment_walker.h"

namespace tessary {

namespace {

struct RefusedMarker {
    std::uint8_t type;
    const char* message;
};

// Coding processes and markers this program does not handle.
constexpr RefusedMarker REFUSED_MARKERS[] = {
    {0xC3, "sof3 marker found, image is coded lossless"},
    {0xC5, "sof5 marker found, image is coded diff. sequential"},
    {0xC6, "sof6 marker found, image is coded diff. progressive"},
    {0xC7, "sof7 marker found, image is coded diff. lossless"},
    {0xCB, "sof11 marker found, image is coded arithm. lossless"},
    {0xCD, "sof13 marker found, image is coded arithm. diff. sequential"},
    {0xCE, "sof14 marker found, image is coded arithm. diff. progressive"},
    {0xCF, "sof15 marker found, image is coded arithm. diff. lossless"},
    {MARKER_SOI, "soi marker found out of place"},
    {MARKER_EOI, "eoi marker found out of place"},
};
static_assert(sizeof(REFUSED_MARKERS) / sizeof(REFUSED_MARKERS[0]) == 10, "ten refused markers");

const char* refusal_for(std::uint8_t type) {
    if (is_rst_marker(type)) return "rst marker found out of place";
    for (const RefusedMarker& refused : REFUSED_MARKERS)
        if (refused.type == type) return refused.message;
    return nullptr;
}

// Other coding processes are valid JPEGs the format does not cover; markers
// out of place are a damaged file.
ErrorCode refusal_code(std::uint8_t type) {
    return (type >= 0xC3 && type <= 0xCF) ? ErrorCode::unsupported_jpeg : ErrorCode::damaged_jpeg;
}

constexpr int FRAME_FIXED_LENGTH = 10;  // up to and including the component count
constexpr int SCAN_FIXED_LENGTH = 5;    // up to and including the component count
constexpr int DRI_LENGTH = 6;

bool apply_frame_header(CodecContext& ctx, std::uint8_t type, int length, const std::uint8_t* seg) {
    ImageState& s = ctx.image;
    s.coding_mode = (type == MARKER_SOF2 || type == MARKER_SOF10) ? 2 : 1;
    s.arithmetic = type == MARKER_SOF9 || type == MARKER_SOF10;
    if (length < FRAME_FIXED_LENGTH) return fail(ctx, ErrorCode::damaged_jpeg, "size mismatch in sof marker");
    if (seg[4] != 8)
        return fail(ctx, ErrorCode::unsupported_jpeg, "%i bit data precision is not supported", seg[4]);
    s.image_height = read_be16(seg + 5);
    s.image_width = read_be16(seg + 7);
    s.component_count = seg[9];
    if (s.image_width == 0 || s.image_height == 0)
        return fail(ctx, ErrorCode::damaged_jpeg, "resolution is %ix%i, possible malformed JPEG",
                    s.image_width, s.image_height);
    if (s.component_count > MAX_COMPONENTS)
        return fail(ctx, ErrorCode::unsupported_jpeg, "image has %i components, max 4 are supported",
                    s.component_count);
    if (FRAME_FIXED_LENGTH + 3 * s.component_count > length)
        return fail(ctx, ErrorCode::damaged_jpeg, "size mismatch in sof marker");
    for (int j = 0; j < s.component_count; ++j) {
        const std::uint8_t* field = seg + FRAME_FIXED_LENGTH + 3 * j;
        ComponentInfo& component = s.components[j];
        component.component_id = field[0];
        component.h_sampling = field[1] >> 4;
        component.v_sampling = field[1] & 0x0F;
        if (field[2] > 3) return fail(ctx, ErrorCode::damaged_jpeg, "quantization table number mismatch");
        component.quant_table = s.quant_tables[field[2]];
    }
    return true;
}

// Table size after the class/number byte: 16 counts and their symbols.
bool apply_huffman_tables(CodecContext& ctx, int length, const std::uint8_t* seg) {
    ImageState& image = ctx.image;
    int pos = 4;
    while (pos < length) {
        const int table_class = seg[pos] >> 4;
        const int number = seg[pos] & 0x0F;
        if (table_class > 1 || number > 3) break;
        if (pos + 17 > length) return fail(ctx, ErrorCode::damaged_jpeg, "size mismatch in dht marker");
        const std::uint8_t* counts = seg + pos + 1;
        int symbol_count = 0;
        for (int i = 0; i < 16; ++i) symbol_count += counts[i];
        if (pos + 17 + symbol_count > length)
            return fail(ctx, ErrorCode::damaged_jpeg, "size mismatch in dht marker");
        if (!build_huffman_table(counts, counts + 16, image.huffman_code_tables[table_class][number],
                                 image.huffman_decode_trees[table_class][number]))
            return fail(ctx, ErrorCode::damaged_jpeg, "invalid huffman table in dht marker");
        image.huffman_table_present[table_class][number] = true;
        pos += 17 + symbol_count;
    }
    if (pos != length) return fail(ctx, ErrorCode::damaged_jpeg, "size mismatch in dht marker");
    return true;
}

bool apply_quant_tables(CodecContext& ctx, int length, const std::uint8_t* seg) {
    ImageState& image = ctx.image;
    int pos = 4;
    while (pos < length) {
        const int precision = seg[pos] >> 4;
        const int number = seg[pos] & 0x0F;
        if (precision > 1 || number > 3) break;
        const int size = precision ? 129 : 65;
        if (pos + size > length) return fail(ctx, ErrorCode::damaged_jpeg, "size mismatch in dqt marker");
        const std::uint8_t* values = seg + pos + 1;
        std::uint16_t* table = image.quant_tables[number];
        for (int i = 0; i < 64; ++i) {
            table[i] = precision ? static_cast<std::uint16_t>(read_be16(values + 2 * i)) : values[i];
            if (table[i] == 0) break;  // later entries keep their previous values
        }
        pos += size;
    }
    if (pos != length) return fail(ctx, ErrorCode::damaged_jpeg, "size mismatch in dqt marker");
    return true;
}

// Pairs of table class and number, then the value: L and U of a DC table in
// the low and high nibble, Kx of an AC table.
bool apply_conditioning(CodecContext& ctx, int length, const std::uint8_t* seg) {
    if (length < 4 || (length - 4) % 2 != 0)
        return fail(ctx, ErrorCode::damaged_jpeg, "size mismatch in dac marker");
    ArithmeticConditioning& conditioning = ctx.image.conditioning;
    for (int pos = 4; pos < length; pos += 2) {
        const int table_class = seg[pos] >> 4;
        const int number = seg[pos] & 0x0F;
        const int value = seg[pos + 1];
        if (table_class > 1 || number > 3)
            return fail(ctx, ErrorCode::damaged_jpeg, "table number mismatch in dac marker");
        if (table_class == 0) {
            if ((value & 0x0F) > (value >> 4))
                return fail(ctx, ErrorCode::damaged_jpeg, "conditioning value out of range in dac marker");
            conditioning.dc_lower[number] = static_cast<std::uint8_t>(value & 0x0F);
            conditioning.dc_upper[number] = static_cast<std::uint8_t>(value >> 4);
        } else {
            if (value < 1 || value > 63)
                return fail(ctx, ErrorCode::damaged_jpeg, "conditioning value out of range in dac marker");
            conditioning.ac_kx[number] = static_cast<std::uint8_t>(value);
        }
    }
    return true;
}

bool apply_restart_interval(CodecContext& ctx, int length, const std::uint8_t* seg) {
    if (length < DRI_LENGTH) return fail(ctx, ErrorCode::damaged_jpeg, "size mismatch in dri marker");
    ctx.image.restart_interval = read_be16(seg + 4);
    return true;
}

bool apply_scan_header(CodecContext& ctx, int length, const std::uint8_t* seg) {
    ImageState& s = ctx.image;
    if (length < SCAN_FIXED_LENGTH) return fail(ctx, ErrorCode::damaged_jpeg, "size mismatch in sos marker");
    s.scan_component_count = seg[4];
    if (s.scan_component_count > s.component_count || s.scan_component_count > MAX_COMPONENTS)
        return fail(ctx, ErrorCode::damaged_jpeg, "%i components in scan, only %i are allowed",
                    s.scan_component_count, s.component_count);
    if (s.scan_component_count == 0)
        return fail(ctx, ErrorCode::damaged_jpeg, "start-of-scan names no components");
    if (SCAN_FIXED_LENGTH + 2 * s.scan_component_count + 3 > length)
        return fail(ctx, ErrorCode::damaged_jpeg, "size mismatch in sos marker");
    for (int i = 0; i < s.scan_component_count; ++i) {
        const std::uint8_t* field = seg + SCAN_FIXED_LENGTH + 2 * i;
        int index = 0;
        while (index < s.component_count && s.components[index].component_id != field[0]) ++index;
        if (index == s.component_count)
            return fail(ctx, ErrorCode::damaged_jpeg, "component id mismatch in start-of-scan");
        s.scan_components[i] = index;
        s.components[index].dc_table = field[1] >> 4;
        s.components[index].ac_table = field[1] & 0x0F;
        if (s.components[index].dc_table >= 4 || s.components[index].ac_table >= 4)
            return fail(ctx, ErrorCode::damaged_jpeg, "huffman table number mismatch");
    }
    const std::uint8_t* spectral = seg + SCAN_FIXED_LENGTH + 2 * s.scan_component_count;
    s.scan_ss = spectral[0];
    s.scan_se = spectral[1];
    s.scan_ah = spectral[2] >> 4;
    s.scan_al = spectral[2] & 0x0F;
    if (s.scan_ss > s.scan_se || s.scan_ss > 63 || s.scan_se > 63)
        return fail(ctx, ErrorCode::damaged_jpeg, "spectral selection parameter out of range");
    if (s.scan_ah >= 12 || s.scan_al >= 12)
        return fail(ctx, ErrorCode::damaged_jpeg, "successive approximation parameter out of range");
    return true;
}

bool is_application_or_comment(std::uint8_t type) {
    return (type >= MARKER_APP0 && type <= MARKER_APP15) || type == MARKER_COM;
}

}  // namespace

bool interpret_segment(CodecContext& ctx, std::uint8_t type, int length, const std::uint8_t* segment) {
    switch (type) {
        case MARKER_SOF0:
        case MARKER_SOF1:
        case MARKER_SOF2:
        case MARKER_SOF9:
        case MARKER_SOF10:
            return apply_frame_header(ctx, type, length, segment);
        case MARKER_DHT:
            return apply_huffman_tables(ctx, length, segment);
        case MARKER_SOS:
            return apply_scan_header(ctx, length, segment);
        case MARKER_DQT:
            return apply_quant_tables(ctx, length, segment);
        case MARKER_DRI:
            return apply_restart_interval(ctx, length, segment);
        case MARKER_DAC:
            if (ctx.image.arithmetic) return apply_conditioning(ctx, length, segment);
            break;  // meaningless in a Huffman-coded frame
        default: break;
    }
    if (const char* refusal = refusal_for(type)) return fail(ctx, refusal_code(type), "%s", refusal);
    if (!is_application_or_comment(type))
        warn(ctx, ErrorCode::damaged_jpeg, "unknown marker found: FF %2X", type);
    return true;
}

int apply_next_scan_header(CodecContext& ctx, std::size_t& offset) {
    const std::vector<std::uint8_t>& header = ctx.image.header_data;
    SegmentWalker walk(header, offset);
    for (MarkerSegment segment; walk.next(segment);) {
        offset = segment.end;
        const std::uint8_t type = segment.type;
        if (type == MARKER_DHT || type == MARKER_DRI || type == MARKER_SOS ||
            (type == MARKER_DAC && ctx.image.arithmetic)) {
            if (!interpret_segment(ctx, type, static_cast<int>(segment.length()), &header[segment.start]))
                return -1;
            if (type == MARKER_SOS) return 1;
        }
    }
    if (!walk.damaged()) return 0;
    fail_damaged_segment(ctx, walk);
    return -1;
}

}  // namespace tessary
