/*
 * Turns facts about an image into a compact run of flag bytes and fields, and reads them back. Two
 * helpers derive the flag bytes from the image alone, so the test for needing a block and the
 * writer agree. Fields carry no tags or lengths of their own, so writer and reader must handle
 * them in the same order, those of the first flag byte before those of the second. The writer
 * emits the leading code byte, while the reader expects it consumed already. The reader stores
 * fields as it goes, so the image may be partly updated when it returns false.
 */
#include "format/extension_block.h"

#include <algorithm>
#include <vector>

#include "analysis/range_check.h"
#include "common/constants.h"
#include "format/segments.h"

namespace tessary {

namespace {

// These eight bits fill the byte, so any value of the first flag byte passes the reader's check; a
// further flag needs a bit of the second byte.
constexpr std::uint8_t KNOWN_FLAGS = EXTENSION_REFINEMENT_LIMIT | EXTENSION_STANDARD_TABLES |
                                     EXTENSION_PADDING_BYTE | EXTENSION_WIDE_DC | EXTENSION_ZERO_RUNS |
                                     EXTENSION_RUN_CAP | EXTENSION_SCAN_END_PAD | EXTENSION_MORE_FLAGS;
constexpr std::uint8_t KNOWN_MORE_FLAGS = EXTENSION_SCAN_LIMITS | EXTENSION_BETWEEN_SCANS;
// The fields, big-endian, in flag-bit order.
constexpr int LIMIT_BYTES = 4;
constexpr int WIDE_DC_BYTES = 2;
constexpr int RUN_CAP_BYTES = 2;     // the cap, its top bit for refinement scans too
// The low 15 bits of the run cap field; the bit above them is CAP_IN_REFINEMENT, so a cap must not
// exceed this value.
constexpr std::uint32_t LONGEST_RUN = 0x7FFF;  // of any table
constexpr std::uint32_t CAP_IN_REFINEMENT = 0x8000;
constexpr int LIMIT_COUNT_BYTES = 2;  // then LIMIT_BYTES per refinement scan
constexpr std::size_t MOST_LIMITS = 0xFFFF;
// Bytes between scans: a count of places, then for each its scan, its fill
// bytes and the length of its other bytes, which follow.
constexpr int PLACE_COUNT_BYTES = 2;
constexpr int PLACE_SCAN_BYTES = 2;
constexpr int FILL_BYTES = 2;
constexpr int SURPLUS_LENGTH_BYTES = 4;
// The fixed part of a place, 8 bytes, and so the least input that one place takes up.
constexpr std::size_t PLACE_BYTES = PLACE_SCAN_BYTES + FILL_BYTES + SURPLUS_LENGTH_BYTES;
constexpr std::uint32_t MOST_PLACES = 0xFFFF;

std::uint8_t more_flags_of(const ImageState& image) {
    std::uint8_t flags = 0;
    if (!image.refinement_limits.empty()) flags |= EXTENSION_SCAN_LIMITS;
    // Either list is enough, because write_between_scans merges both into one list of places.
    if (!image.fill_bytes.empty() || !image.scan_surplus.empty()) flags |= EXTENSION_BETWEEN_SCANS;
    return flags;
}

std::uint8_t flags_of(const ImageState& image) {
    std::uint8_t flags = 0;
    if (image.refinement_limit != NO_REFINEMENT_LIMIT) flags |= EXTENSION_REFINEMENT_LIMIT;
    if (image.standard_huffman_tables) flags |= EXTENSION_STANDARD_TABLES;
    if (image.padding_byte) flags |= EXTENSION_PADDING_BYTE;
    // Zero stands for no bound here, which is why the reader refuses a stored bound of 0.
    if (image.wide_dc > 0) flags |= EXTENSION_WIDE_DC;
    if (image.zero_runs_before_eob) flags |= EXTENSION_ZERO_RUNS;
    if (image.eob_run_cap > 0) flags |= EXTENSION_RUN_CAP;
    if (image.scan_end_pad_differs) flags |= EXTENSION_SCAN_END_PAD;
    // Announces the second flag byte only when it has a bit set, so files that need none of its
    // flags do not spend a byte on it.
    if (more_flags_of(image) != 0) flags |= EXTENSION_MORE_FLAGS;
    return flags;
}

// Writes the low `bytes` bytes of value, highest first; bytes must be at most 4, and higher bits
// are dropped. With 2 bytes, 0x0102 is shifted by 8 and then by 0, giving 01 02.
void write_field(Writer& out, std::uint32_t value, int bytes) {
    std::uint8_t field[4];
    for (int i = 0; i < bytes; ++i) field[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
    out.write_bytes(field, bytes);
}

// @return false (report set) when the input ends inside the field.
bool read_field(FailureReport& report, Reader& in, int bytes, std::uint32_t& value) {
    std::uint8_t field[4];
    if (in.read_bytes(field, bytes) != static_cast<std::size_t>(bytes))
        return fail<Message::unexpected_end_of_data>(report);
    // Reached only after a full read, so a failed call leaves the caller's value as it was.
    value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | field[i];
    return true;
}

// Bytes left in the input.
std::size_t bytes_left(const Reader& in) {
    // The min keeps the unsigned subtraction from wrapping to a huge count should more be consumed
    // than the total size.
    return in.total_size() - std::min(in.total_size(), in.bytes_consumed());
}

// The places between scans, in scan order: each scan with fill bytes or other bytes.
void write_between_scans(const ImageState& image, Writer& out) {
    const auto& fill = image.fill_bytes;
    const auto& surplus = image.scan_surplus;
    std::vector<std::uint32_t> scans;
    for (std::size_t scan = 0; scan < fill.size(); ++scan)
        if (fill[scan] > 0) scans.push_back(static_cast<std::uint32_t>(scan));
    // A scan with both fill and surplus is now listed twice. Fill {0, 3, 0, 2} and surplus at
    // scans 1 and 4 give 1, 3, 1, 4, which the sort and unique below reduce to 1, 3, 4.
    for (const ScanSurplus& place : surplus) scans.push_back(place.scan);
    std::sort(scans.begin(), scans.end());
    scans.erase(std::unique(scans.begin(), scans.end()), scans.end());
    write_field(out, static_cast<std::uint32_t>(scans.size()), PLACE_COUNT_BYTES);
    // Surplus is walked once beside the sorted scans, so it must be in ascending scan order with
    // one entry per scan; an entry out of order would not be matched.
    std::size_t next = 0;  // of surplus
    for (const std::uint32_t scan : scans) {
        write_field(out, scan, PLACE_SCAN_BYTES);
        // The fill list may end before the last scan with surplus bytes; scans past its end have
        // no fill.
        write_field(out, scan < fill.size() ? fill[scan] : 0, FILL_BYTES);
        const bool has_bytes = next < surplus.size() && surplus[next].scan == scan;
        const std::size_t length = has_bytes ? surplus[next].bytes.size() : 0;
        write_field(out, static_cast<std::uint32_t>(length), SURPLUS_LENGTH_BYTES);
        if (has_bytes) out.write_bytes(surplus[next++].bytes.data(), length);
    }
}

// @return false (report set) when the input ends inside the field, or its
// places are not in scan order or hold nothing.
bool read_between_scans(FailureReport& report, Reader& in, ImageState& image) {
    std::uint32_t count = 0;
    if (!read_field(report, in, PLACE_COUNT_BYTES, count)) return false;
    if (count == 0 || count > MOST_PLACES) return corrupt_data(report);
    // Rejects an impossible count before the loop: with 20 bytes left, at most 2 places fit.
    // Dividing avoids an overflow that multiplying the count could bring.
    if (count > bytes_left(in) / PLACE_BYTES) return fail<Message::unexpected_end_of_data>(report);
    // Signed and wider than a scan number, so that scan 0 passes the ascending test as the first
    // place.
    std::int64_t previous = -1;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t scan = 0;
        std::uint32_t fill = 0;
        std::uint32_t length = 0;
        if (!read_field(report, in, PLACE_SCAN_BYTES, scan) || !read_field(report, in, FILL_BYTES, fill) ||
            !read_field(report, in, SURPLUS_LENGTH_BYTES, length))
            return false;
        // Strictly ascending order also rules out duplicates, and it gives scan_surplus the order
        // that write_between_scans relies on.
        if (static_cast<std::int64_t>(scan) <= previous || (fill == 0 && length == 0))
            return corrupt_data(report);
        previous = scan;
        // Checked before the resize below, so a damaged 4-byte length cannot cause an allocation
        // larger than the remaining input.
        if (length > bytes_left(in)) return fail<Message::unexpected_end_of_data>(report);
        if (fill > 0) {
            // Ascending scans mean this only grows the list, which the caller has emptied. Skipped
            // scans get 0: a first place at scan 3 gives {0, 0, 0, fill}.
            image.fill_bytes.resize(std::size_t{scan} + 1, 0);
            image.fill_bytes[scan] = static_cast<std::uint16_t>(fill);
        }
        if (length == 0) continue;
        ScanSurplus place;
        place.scan = scan;
        place.bytes.resize(length);
        if (in.read_bytes(place.bytes.data(), length) != length)
            return fail<Message::unexpected_end_of_data>(report);
        image.scan_surplus.push_back(std::move(place));
    }
    return true;
}

// The list of limits per refinement scan: a count, then the limits. No more
// are taken than the input holds; the encoder checks the count against the
// scans. @return false (report set) when the input ends inside it.
bool read_scan_limits(FailureReport& report, Reader& in, std::vector<std::uint32_t>& limits) {
    std::uint32_t count = 0;
    if (!read_field(report, in, LIMIT_COUNT_BYTES, count)) return false;
    if (count == 0 || count > MOST_LIMITS) return corrupt_data(report);
    // Bounds the resize by the input: 10 bytes left hold at most 2 limits.
    if (count > bytes_left(in) / LIMIT_BYTES) return fail<Message::unexpected_end_of_data>(report);
    limits.resize(count);
    for (std::uint32_t& limit : limits)
        if (!read_field(report, in, LIMIT_BYTES, limit)) return false;
    return true;
}

}  // namespace

bool needs_extension_block(const ImageState& image) { return flags_of(image) != 0; }

void write_extension_block(const ImageState& image, Writer& out) {
    const std::uint8_t flags = flags_of(image);
    if (flags == 0) return;
    out.put_byte(EXTENSION_BLOCK_CODE);
    out.put_byte(flags);
    // The second flag byte stands before every field.
    const std::uint8_t more = more_flags_of(image);
    // Must come before the first field, since the reader needs both flag bytes to know which
    // fields follow.
    if (flags & EXTENSION_MORE_FLAGS) out.put_byte(more);
    if (flags & EXTENSION_REFINEMENT_LIMIT) write_field(out, image.refinement_limit, LIMIT_BYTES);
    if (flags & EXTENSION_WIDE_DC) write_field(out, static_cast<std::uint32_t>(image.wide_dc), WIDE_DC_BYTES);
    if (flags & EXTENSION_RUN_CAP)
        write_field(out,
                    static_cast<std::uint32_t>(image.eob_run_cap) |
                        (image.eob_run_cap_refinement ? CAP_IN_REFINEMENT : 0),
                    RUN_CAP_BYTES);
    // No test of EXTENSION_MORE_FLAGS is needed: flags_of sets it whenever `more` is not 0.
    if (more & EXTENSION_SCAN_LIMITS) {
        write_field(out, static_cast<std::uint32_t>(image.refinement_limits.size()), LIMIT_COUNT_BYTES);
        for (const std::uint32_t limit : image.refinement_limits) write_field(out, limit, LIMIT_BYTES);
    }
    if (more & EXTENSION_BETWEEN_SCANS) write_between_scans(image, out);
}

bool read_extension_block(ImageState& image, FailureReport& report, Reader& in) {
    std::uint8_t flags = 0;
    if (!in.next_byte(flags)) return fail<Message::unexpected_end_of_data>(report);
    // Flags of a later format are codes this version does not know.
    std::uint8_t more = 0;
    // Without a second byte `more` stays 0, so the later tests of its bits find nothing to read.
    if ((flags & EXTENSION_MORE_FLAGS) && !in.next_byte(more))
        return fail<Message::unexpected_end_of_data>(report);
    // An unknown flag may bring a field of unknown length, so reading stops here, before the image
    // is changed.
    if ((flags & ~KNOWN_FLAGS) || (more & ~KNOWN_MORE_FLAGS))
        return fail<Message::unknown_header_code>(report, PROGRAM_NAME);
    // Each setting gets its default or its flag's value even when its field is absent, so nothing
    // from an earlier block lingers.
    image.refinement_limit = NO_REFINEMENT_LIMIT;
    if ((flags & EXTENSION_REFINEMENT_LIMIT) && !read_field(report, in, LIMIT_BYTES, image.refinement_limit))
        return false;
    image.standard_huffman_tables = (flags & EXTENSION_STANDARD_TABLES) != 0;
    image.padding_byte = (flags & EXTENSION_PADDING_BYTE) != 0;
    image.wide_dc = 0;
    if (flags & EXTENSION_WIDE_DC) {
        std::uint32_t bound = 0;
        if (!read_field(report, in, WIDE_DC_BYTES, bound)) return false;
        // The models and the prediction are sized for bounds up to WIDE_DC_MAX.
        if (bound == 0 || bound > static_cast<std::uint32_t>(WIDE_DC_MAX)) return corrupt_data(report);
        image.wide_dc = static_cast<int>(bound);
    }
    image.zero_runs_before_eob = (flags & EXTENSION_ZERO_RUNS) != 0;
    image.eob_run_cap = 0;
    image.eob_run_cap_refinement = false;
    if (flags & EXTENSION_RUN_CAP) {
        std::uint32_t cap = 0;
        if (!read_field(report, in, RUN_CAP_BYTES, cap)) return false;
        // The cap itself must not be 0, even with the top bit set: 0x8000 is refused, while 0x8005
        // gives a cap of 5 that also holds in refinement scans.
        if ((cap & LONGEST_RUN) == 0) return corrupt_data(report);
        image.eob_run_cap = static_cast<int>(cap & LONGEST_RUN);
        image.eob_run_cap_refinement = (cap & CAP_IN_REFINEMENT) != 0;
    }
    image.scan_end_pad_differs = (flags & EXTENSION_SCAN_END_PAD) != 0;
    image.refinement_limits.clear();
    if ((more & EXTENSION_SCAN_LIMITS) && !read_scan_limits(report, in, image.refinement_limits))
        return false;
    // Both lists must be empty before read_between_scans, which extends them rather than replacing
    // them.
    image.fill_bytes.clear();
    image.scan_surplus.clear();
    if ((more & EXTENSION_BETWEEN_SCANS) && !read_between_scans(report, in, image)) return false;
    return true;
}

}  // namespace tessary
