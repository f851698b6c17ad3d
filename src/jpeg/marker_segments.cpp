// Marker segment interpreter: applies one segment of header_data to the image
// state, and walks the header up to the next scan header.
#include "jpeg/marker_segments.h"

#include "common/failure_report.h"
#include "jpeg/image_state.h"
#include "jpeg/segment_bytes.h"
#include "jpeg/segment_walker.h"

namespace tessary {

namespace {

// Checks one marker segment of a JPEG header and stores its fields in the image state.
// interpret_segment() picks the apply function by marker type; each one compares the lengths it
// needs with the segment length before reading, and reports a fatal error when they do not fit.
// Order matters: a scan header is resolved against the components a frame header stored earlier,
// and DAC counts only once a frame header has set `arithmetic`. apply_next_scan_header() sends the
// table, restart and scan segments through the same dispatcher, scan by scan. Fields are written
// as they are read, so a refused segment may leave part of its values behind.
struct RefusedMarker {
    std::uint8_t type;
    Message message;
};

// Coding processes and markers this program does not handle. Other coding
// processes are valid JPEGs the format does not cover (their rows' code);
// markers out of place are a damaged file.
constexpr RefusedMarker REFUSED_MARKERS[] = {
    {0xC3, Message::sof3_found},
    {0xC5, Message::sof5_found},
    {0xC6, Message::sof6_found},
    {0xC7, Message::sof7_found},
    {0xCB, Message::sof11_found},
    {0xCD, Message::sof13_found},
    {0xCE, Message::sof14_found},
    {0xCF, Message::sof15_found},
    {MARKER_SOI, Message::soi_out_of_place},
    {MARKER_EOI, Message::eoi_out_of_place},
};
// Ties the row count to the table, so adding or removing a row also means changing this number.
static_assert(sizeof(REFUSED_MARKERS) / sizeof(REFUSED_MARKERS[0]) == 10, "ten refused markers");

// @return the refusal of a marker of `type`, or none.
Message refusal_for(std::uint8_t type) {
    // The RST types form a range, so a predicate covers them instead of rows in the table.
    if (is_rst_marker(type)) return Message::rst_out_of_place;
    for (const RefusedMarker& refused : REFUSED_MARKERS)
        if (refused.type == type) return refused.message;
    return Message::none;
}

constexpr int FRAME_FIXED_LENGTH = 10;  // up to and including the component count
constexpr int SCAN_FIXED_LENGTH = 5;    // up to and including the component count
// Two marker bytes, two length bytes and the two-byte interval.
constexpr int DRI_LENGTH = 6;

// The coding mode and the arithmetic flag come from the marker type alone and are set before any
// check, so they change even when the header is then refused.
bool apply_frame_header(ImageState& s, FailureReport& report, std::uint8_t type, int length,
                        const std::uint8_t* seg) {
    s.coding_mode = (type == MARKER_SOF2 || type == MARKER_SOF10) ? 2 : 1;
    s.arithmetic = type == MARKER_SOF9 || type == MARKER_SOF10;
    if (length < FRAME_FIXED_LENGTH) return fail<Message::sof_size_mismatch>(report);
    if (seg[4] != 8) return fail<Message::precision_unsupported>(report, seg[4]);
    s.image_height = read_be16(seg + 5);
    s.image_width = read_be16(seg + 7);
    s.component_count = seg[9];
    if (s.image_width == 0 || s.image_height == 0)
        return fail<Message::bad_resolution>(report, s.image_width, s.image_height);
    // Must come before the loop below, which writes one entry of s.components per component.
    if (s.component_count > MAX_COMPONENTS)
        return fail<Message::too_many_components>(report, s.component_count);
    // Each component takes three bytes: id, sampling factors, quantization table number. Three
    // components need 10 + 3 * 3 = 19 bytes; a longer segment is accepted and its extra bytes are
    // ignored.
    if (FRAME_FIXED_LENGTH + 3 * s.component_count > length) return fail<Message::sof_size_mismatch>(report);
    for (int j = 0; j < s.component_count; ++j) {
        const std::uint8_t* field = seg + FRAME_FIXED_LENGTH + 3 * j;
        ComponentInfo& component = s.components[j];
        component.component_id = field[0];
        // Two factors share a byte, horizontal in the high nibble: 0x21 gives 2 and 1.
        component.h_sampling = field[1] >> 4;
        component.v_sampling = field[1] & 0x0F;
        if (field[2] > 3) return fail<Message::quant_table_number_mismatch>(report);
        component.quant_table = s.quant_tables[field[2]];
    }
    return true;
}

// Table size after the class/number byte: 16 counts and their symbols.
bool apply_huffman_tables(ImageState& image, FailureReport& report, int length, const std::uint8_t* seg) {
    // Tables start after the marker and the stored length, four bytes in. One segment may hold
    // several tables, and pos must land exactly on its end. A single table with 12 symbols ends at
    // 4 + 17 + 12 = 33.
    int pos = 4;
    while (pos < length) {
        const int table_class = seg[pos] >> 4;
        const int number = seg[pos] & 0x0F;
        // Leaving the loop here keeps pos short of length, so a bad class or number is reported as
        // a size mismatch by the check after the loop.
        if (table_class > 1 || number > 3) break;
        // The 16 counts must lie inside the segment before they are summed; the sum then bounds
        // the symbols that follow them.
        if (pos + 17 > length) return fail<Message::dht_size_mismatch>(report);
        const std::uint8_t* counts = seg + pos + 1;
        int symbol_count = 0;
        for (int i = 0; i < 16; ++i) symbol_count += counts[i];
        if (pos + 17 + symbol_count > length) return fail<Message::dht_size_mismatch>(report);
        if (!build_huffman_table(counts, counts + 16, image.huffman_code_tables[table_class][number],
                                 image.huffman_decode_trees[table_class][number]))
            return fail<Message::invalid_huffman_table>(report);
        // Set only after the build succeeded. A later table with the same class and number takes
        // the place of this one.
        image.huffman_table_present[table_class][number] = true;
        pos += 17 + symbol_count;
    }
    if (pos != length) return fail<Message::dht_size_mismatch>(report);
    return true;
}

bool apply_quant_tables(ImageState& image, FailureReport& report, int length, const std::uint8_t* seg) {
    int pos = 4;
    while (pos < length) {
        const int precision = seg[pos] >> 4;
        const int number = seg[pos] & 0x0F;
        if (precision > 1 || number > 3) break;
        // The precision and number byte plus 64 values, of two bytes each (1 + 128) or one (1 +
        // 64).
        const int size = precision ? 129 : 65;
        if (pos + size > length) return fail<Message::dqt_size_mismatch>(report);
        const std::uint8_t* values = seg + pos + 1;
        std::uint16_t* table = image.quant_tables[number];
        for (int i = 0; i < 64; ++i) {
            table[i] = precision ? static_cast<std::uint16_t>(read_be16(values + 2 * i)) : values[i];
            if (table[i] == 0) break;  // later entries keep their previous values
        }
        // Advances by the full table size even when a zero value ended the loop early, so the next
        // table is still found.
        pos += size;
    }
    if (pos != length) return fail<Message::dqt_size_mismatch>(report);
    return true;
}

// Pairs of table class and number, then the value: L and U of a DC table in
// the low and high nibble, Kx of an AC table.
bool apply_conditioning(ImageState& image, FailureReport& report, int length, const std::uint8_t* seg) {
    // What follows the four leading bytes must be whole pairs, which lets the loop read seg[pos +
    // 1] without a check of its own.
    if (length < 4 || (length - 4) % 2 != 0) return fail<Message::dac_size_mismatch>(report);
    ArithmeticConditioning& conditioning = image.conditioning;
    for (int pos = 4; pos < length; pos += 2) {
        const int table_class = seg[pos] >> 4;
        const int number = seg[pos] & 0x0F;
        const int value = seg[pos + 1];
        if (table_class > 1 || number > 3) return fail<Message::dac_table_number_mismatch>(report);
        if (table_class == 0) {
            // The lower bound may equal the upper but not exceed it: 0x53 gives 3 and 5 and
            // passes, 0x35 gives 5 and 3 and is refused.
            if ((value & 0x0F) > (value >> 4)) return fail<Message::conditioning_out_of_range>(report);
            conditioning.dc_lower[number] = static_cast<std::uint8_t>(value & 0x0F);
            conditioning.dc_upper[number] = static_cast<std::uint8_t>(value >> 4);
        } else {
            if (value < 1 || value > 63) return fail<Message::conditioning_out_of_range>(report);
            conditioning.ac_kx[number] = static_cast<std::uint8_t>(value);
        }
    }
    return true;
}

bool apply_restart_interval(ImageState& image, FailureReport& report, int length, const std::uint8_t* seg) {
    if (length < DRI_LENGTH) return fail<Message::dri_size_mismatch>(report);
    image.restart_interval = read_be16(seg + 4);
    return true;
}

bool apply_scan_header(ImageState& s, FailureReport& report, int length, const std::uint8_t* seg) {
    if (length < SCAN_FIXED_LENGTH) return fail<Message::sos_size_mismatch>(report);
    s.scan_component_count = seg[4];
    // Keeps the loop below inside scan_components. With no frame header applied, a component count
    // of zero refuses any scan that names components.
    if (s.scan_component_count > s.component_count || s.scan_component_count > MAX_COMPONENTS)
        return fail<Message::too_many_scan_components>(report, s.scan_component_count, s.component_count);
    if (s.scan_component_count == 0) return fail<Message::scan_without_components>(report);
    // Two bytes per component, then three for the spectral range and the bit positions: three
    // components need 5 + 6 + 3 = 14 bytes.
    if (SCAN_FIXED_LENGTH + 2 * s.scan_component_count + 3 > length)
        return fail<Message::sos_size_mismatch>(report);
    for (int i = 0; i < s.scan_component_count; ++i) {
        const std::uint8_t* field = seg + SCAN_FIXED_LENGTH + 2 * i;
        int index = 0;
        while (index < s.component_count && s.components[index].component_id != field[0]) ++index;
        if (index == s.component_count) return fail<Message::scan_component_mismatch>(report);
        // Stores the position in s.components, not the id from the file. If two components share
        // an id, the first one is taken.
        s.scan_components[i] = index;
        s.components[index].dc_table = field[1] >> 4;
        s.components[index].ac_table = field[1] & 0x0F;
        if (s.components[index].dc_table >= 4 || s.components[index].ac_table >= 4)
            return fail<Message::huffman_table_number_mismatch>(report);
    }
    const std::uint8_t* spectral = seg + SCAN_FIXED_LENGTH + 2 * s.scan_component_count;
    s.scan_ss = spectral[0];
    s.scan_se = spectral[1];
    s.scan_ah = spectral[2] >> 4;
    s.scan_al = spectral[2] & 0x0F;
    // Coefficient indexes run from 0 to 63. A range with equal ends, such as 0 to 0, is valid.
    if (s.scan_ss > s.scan_se || s.scan_ss > 63 || s.scan_se > 63)
        return fail<Message::spectral_selection_out_of_range>(report);
    if (s.scan_ah >= 12 || s.scan_al >= 12)
        return fail<Message::successive_approximation_out_of_range>(report);
    return true;
}

bool is_application_or_comment(std::uint8_t type) {
    return (type >= MARKER_APP0 && type <= MARKER_APP15) || type == MARKER_COM;
}

}  // namespace

bool interpret_segment(ImageState& image, FailureReport& report, std::uint8_t type, int length,
                       const std::uint8_t* segment) {
    switch (type) {
        case MARKER_SOF0:
        case MARKER_SOF1:
        case MARKER_SOF2:
        case MARKER_SOF9:
        case MARKER_SOF10:
            return apply_frame_header(image, report, type, length, segment);
        case MARKER_DHT:
            return apply_huffman_tables(image, report, length, segment);
        case MARKER_SOS:
            return apply_scan_header(image, report, length, segment);
        case MARKER_DQT:
            return apply_quant_tables(image, report, length, segment);
        case MARKER_DRI:
            return apply_restart_interval(image, report, length, segment);
        case MARKER_DAC:
            // In a Huffman-coded frame the segment is not applied; it falls through to the unknown
            // marker warning and does not stop the run.
            if (image.arithmetic) return apply_conditioning(image, report, length, segment);
            break;  // meaningless in a Huffman-coded frame
        default: break;
    }
    // Reached only by types the switch did not handle. A refused marker is fatal with the code of
    // its message row, application and comment segments pass silently, and other types only cause
    // a warning.
    const Message refusal = refusal_for(type);
    if (refusal != Message::none)
        return raise_message(report, refusal, message_row(refusal).code, Level::fatal);
    if (!is_application_or_comment(type)) warn<Message::unknown_marker>(report, type);
    return true;
}

int apply_next_scan_header(ImageState& image, FailureReport& report, std::size_t& offset) {
    const std::vector<std::uint8_t>& header = image.header_data;
    SegmentWalker walk(header, offset);
    for (MarkerSegment segment; walk.next(segment);) {
        // Moved past the segment before it is applied, so after an SOS the next call resumes right
        // behind it, and after a failure offset is already beyond the refused segment.
        offset = segment.end;
        const std::uint8_t type = segment.type;
        // Other types, frame headers and quantization tables among them, are skipped here. Tables
        // may be redefined between scans, so applying them in file order gives each scan the ones
        // in force at its SOS.
        if (type == MARKER_DHT || type == MARKER_DRI || type == MARKER_SOS ||
            (type == MARKER_DAC && image.arithmetic)) {
            if (!interpret_segment(image, report, type, static_cast<int>(segment.length()),
                                   &header[segment.start]))
                return -1;
            if (type == MARKER_SOS) return 1;
        }
    }
    // The walk stops both at the end of the header and at a broken segment; only damaged() tells
    // the two apart.
    if (!walk.damaged()) return 0;
    fail_damaged_segment(report, walk);
    return -1;
}

}  // namespace tessary
