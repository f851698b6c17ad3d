// Step "Decompressing JPEG image data": Huffman decoding of every scan into
// the coefficient planes, learning the padding bit on the way and flagging
// codings that the encoder would write differently.
#include "jpeg/huffman_decoder.h"

#include <cstring>
#include <new>
#include <vector>

#include "common/bit_length.h"
#include "common/dispatch.h"
#include "common/failure_report.h"
#include "jpeg/arithmetic_decoder.h"
#include "jpeg/bit_reader.h"
#include "jpeg/encoder_facts.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/huffman_lookup.h"
#include "jpeg/image_state.h"
#include "jpeg/marker_segments.h"
#include "jpeg/padding_bytes.h"
#include "jpeg/refinement_bits.h"
#include "jpeg/refinement_limit.h"
#include "jpeg/run_cap.h"
#include "jpeg/scan_walk.h"
#include "jpeg/tables_without_dht.h"

namespace tessary {

namespace {

// A warning met again and again in one file is formatted once.
template <Message id>
void warn_once(FailureReport& report) {
    if (report.level >= Level::warning && report.id == id) return;
    warn<id>(report);
}

// s bits read as v give a coefficient of magnitude class s: v when its top bit
// is set, else v - 2^s + 1. Branch-free, since the sign is unpredictable.
inline int extend_value(std::uint32_t v, int s) {
    const int top_bit_clear = static_cast<int>((v << 1) >> s) - 1;  // -1 when clear, 0 when set
    return static_cast<int>(v) + (top_bit_clear & (1 - (1 << s)));
}

// Size classes above 15 do not occur in 8-bit data and are not decoded.
constexpr int MAX_VALUE_SIZE = 15;

// The common case of an AC symbol: its code and value bits fit one lookup.
// @return false when the symbol must be decoded the long way.
inline bool take_fast_coefficient(BitReader& reader, const HuffmanLookup& ac, int& run, int& value) {
    const FastCoefficient& fast = ac.coefficient(reader.peek16());
    if (fast.length == 0) return false;
    reader.consume(fast.length);
    run = fast.run;
    value = fast.value;
    return true;
}

// Stores 0 over the positions k .. k + run - 1 of block b that an earlier
// scan left non-zero (`earlier`); the others hold 0 already.
inline void clear_earlier_values(std::int16_t* const* planes, std::uint64_t earlier, int k, int run, int b) {
    for (std::uint64_t m = earlier & ((std::uint64_t{1} << run) - 1) << k; m != 0; m &= m - 1)
        planes[trailing_zeros(m)][b] = 0;
}
inline void clear_earlier_values(std::int16_t* values, std::uint64_t earlier, int k, int run) {
    for (std::uint64_t m = earlier & ((std::uint64_t{1} << run) - 1) << k; m != 0; m &= m - 1)
        values[trailing_zeros(m)] = 0;
}

// Positions 0..k - 1 (0 <= k <= 64) as a bit mask.
inline std::uint64_t positions_below(int k) { return k >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1; }

struct ScanDecoder {
    ImageState& image;
    FailureReport& report;
    BitReader& shared_reader;  // each interval works on a local copy
    const ScanLayout& layout;
    HuffmanLookup dc_lookup[MAX_COMPONENTS];
    HuffmanLookup ac_lookup[MAX_COMPONENTS];
    int max_eob_run = 0;  // of the AC table of a progressive AC scan
    int ss = 0, se = 63, al = 0;
    // Per slot of a sequential scan, the positions already non-zero (1..63).
    RowMasks* nonzero_of[MAX_COMPONENTS] = {};
    // An AC scan's band, with the positions already non-zero.
    BandWindow* band = nullptr;
    std::int16_t predictor[MAX_COMPONENTS] = {};
    int eob_run = 0;
    int previous_run = 0;
    RefinementRuns* refinement_runs = nullptr;  // told about the runs of AC refinement scans
    HabitWarnings* habit_warnings = nullptr;    // of codings a fact about the encoder may explain
    // Told the lengths of the AC scans' runs that ended early: of all of
    // them, and of those in first scans only.
    RunCap* run_cap = nullptr;
    RunCap* first_run_cap = nullptr;

    ScanDecoder(ImageState& i, FailureReport& f, BitReader& r, const ScanLayout& l)
        : image(i), report(f), shared_reader(r), layout(l) {}

    void start_interval() {
        for (auto& p : predictor) p = 0;
        eob_run = 0;
        previous_run = 0;
    }

    int slot_index(const ScanSlot& slot) const { return static_cast<int>(&slot - layout.slots); }

    // Block decoders, reading from a local copy of the reader.
    bool sequential(BitReader& reader, const ScanSlot& slot, int b);
    bool dc_first(BitReader& reader, const ScanSlot& slot, int b);
    bool dc_refine(BitReader& reader, const ScanSlot& slot, int b);
    bool ac_first(BitReader& reader, const ScanSlot& slot, int b);
    bool ac_refine(BitReader& reader, const ScanSlot& slot, int b);
    void note_run(bool run_read, bool at_band_start);
    void trailing_zeros(bool odd_zero);
};

// A sequential block whose last symbol coded zeros: only runs of sixteen
// (odd_zero false) may be an encoder's habit of writing them also after the
// last value, which the scans' coding again then confirms.
void ScanDecoder::trailing_zeros(bool odd_zero) {
    if (odd_zero) {
        warn_once<Message::inefficient_coding>(report);
        return;
    }
    image.zero_runs_before_eob = true;
    habit_warnings->raise(report);
}

TESSARY_INLINE_BODY bool ScanDecoder::sequential(BitReader& reader, const ScanSlot& slot, int b) {
    const int index = slot_index(slot);
    int s = dc_lookup[index].decode(reader);
    if (s < 0 || s > MAX_VALUE_SIZE) return false;
    const int d = extend_value(reader.read_bits(s), s);
    std::int16_t& pred = predictor[slot.component];
    pred = wrap16(pred + d);
    slot.planes[0][b] = pred;
    const HuffmanLookup& ac = ac_lookup[index];
    // Zeros are stored only where an earlier scan left a value.
    const std::uint64_t earlier = nonzero_of[index]->of(b);
    int k = 1;
    bool last_zero = false;  // the last coded position holds 0
    bool odd_zero = false;   // a zero-size symbol other than the run of sixteen
    while (k < 64) {
        int r;
        int value;
        if (take_fast_coefficient(reader, ac, r, value)) {
            last_zero = false;
        } else {
            const int rs = ac.decode(reader);
            if (rs <= 0) {
                if (rs < 0) return false;
                break;
            }
            r = rs >> 4;
            s = rs & 15;
            value = extend_value(reader.read_bits(s), s);
            last_zero = s == 0;
            if (last_zero) odd_zero |= r != 15;
        }
        if (k + r >= 64) return false;
        if (earlier != 0) clear_earlier_values(slot.planes, earlier, k, r, b);  // only after an earlier scan
        k += r;
        slot.planes[k][b] = static_cast<std::int16_t>(value);
        ++k;
    }
    if ((k >= 2 && last_zero) || odd_zero) trailing_zeros(odd_zero);
    return true;
}

TESSARY_INLINE_BODY bool ScanDecoder::dc_first(BitReader& reader, const ScanSlot& slot, int b) {
    const int s = dc_lookup[slot_index(slot)].decode(reader);
    if (s < 0 || s > MAX_VALUE_SIZE) return false;
    const int d = extend_value(reader.read_bits(s), s);
    std::int16_t& pred = predictor[slot.component];
    pred = wrap16(pred + d);
    if (!shift_fits16(pred, al)) warn_once<Message::inefficient_coding>(report);
    slot.planes[0][b] = shift_left16(pred, al);
    return true;
}

TESSARY_INLINE_BODY bool ScanDecoder::dc_refine(BitReader& reader, const ScanSlot& slot, int b) {
    std::int16_t& value = slot.planes[0][b];
    value = wrap16(value + shift_left16(static_cast<std::int32_t>(reader.read_bits(1)), al));
    return true;
}

// Bookkeeping of end-of-band runs after a block decoded from its own symbols:
// two adjacent runs where the first was shorter than the longest codable run
// would be merged by the encoder, unless the encoder's own longest run or (in
// a refinement scan) a limit on the pending correction bits explains where
// the first one ended.
void ScanDecoder::note_run(bool run_read, bool at_band_start) {
    if (!run_read) {
        previous_run = 0;
        return;
    }
    if (at_band_start && previous_run > 0 && previous_run < max_eob_run) {
        run_cap->ended_early(previous_run);
        if (layout.kind == ScanKind::ac_refine) {
            refinement_runs->run_ended_early(report);
        } else {
            first_run_cap->ended_early(previous_run);
            habit_warnings->raise(report);
        }
    }
    previous_run = eob_run;
    eob_run -= 1;
}

TESSARY_INLINE_BODY bool ScanDecoder::ac_first(BitReader& reader, const ScanSlot&, int b) {
    if (eob_run > 0) {  // inside a run: nothing coded for this block
        --eob_run;
        return true;
    }
    const HuffmanLookup& ac = ac_lookup[0];
    // Zeros are stored only where an earlier scan left a value.
    const BandWindow::Block block = band->block(b);
    std::int16_t* const values = block.values;
    const std::uint64_t earlier = block.mask;
    int k = ss;
    bool run_read = false;
    bool last_zero = false;
    while (k <= se) {
        int r;
        int value;
        if (take_fast_coefficient(reader, ac, r, value)) {
            last_zero = false;
        } else {
            const int rs = ac.decode(reader);
            if (rs < 0) return false;
            r = rs >> 4;
            const int s = rs & 15;
            if (s == 0 && r < 15) {
                eob_run = (1 << r) + static_cast<int>(reader.read_bits(r));
                run_read = true;
                break;
            }
            value = extend_value(reader.read_bits(s), s);
            last_zero = s == 0;
        }
        if (k + r > se) return false;
        if (earlier != 0) clear_earlier_values(values, earlier, k, r);  // only after a repeated first scan
        k += r;
        if (!shift_fits16(value, al)) warn_once<Message::inefficient_coding>(report);
        values[k] = shift_left16(value, al);
        ++k;
    }
    band->wrote(positions_below(k));
    if (k > ss && last_zero)
        warn_once<Message::inefficient_coding>(report);  // a run of sixteen zeros ends the band
    note_run(run_read, k == ss);
    return true;
}

// Positions first..last (0 <= first <= last <= 63) as a bit mask.
inline std::uint64_t positions_of(int first, int last) {
    return (last == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (last + 1)) - 1) &
           (~std::uint64_t{0} << first);
}

// A refinement symbol of a new value with its sign bit, when both fit one
// lookup. @return false when the symbol must be decoded the long way.
inline bool take_fast_new_value(BitReader& reader, const HuffmanLookup& ac, int& run, int& value) {
    const FastCoefficient& fast = ac.coefficient(reader.peek16());
    if (fast.length == 0 || (fast.value != 1 && fast.value != -1)) return false;
    reader.consume(fast.length);
    run = fast.run;
    value = fast.value;
    return true;
}

// The walk over the band uses the block's non-zero positions as a mask: the
// positions ahead of the walk are untouched, so the mask taken first stays
// true. Every one of them gets a correction bit, in order, so the bits are
// gathered into one field and applied once the block is read.
TESSARY_INLINE_BODY bool ScanDecoder::ac_refine(BitReader& reader, const ScanSlot&, int b) {
    const BandWindow::Block block = band->block(b);
    std::int16_t* const values = block.values;
    const std::uint64_t nonzero = block.mask;
    const int corrections = count_bits(nonzero);
    if (eob_run > 0) {  // inside a run: correction bits only; previous_run stays
        if (corrections > 0) {
            add_to_magnitudes(values, spread_field(read_long_field(reader, corrections), nonzero, corrections), al);
            band->wrote(nonzero);
        }
        refinement_runs->block_in_run(corrections);
        --eob_run;
        return true;
    }
    const HuffmanLookup& ac = ac_lookup[0];
    // The band's zeros in order: a symbol's run counts them, so the position
    // it reaches is one look-up away.
    std::uint8_t zero_at[64 + 8];
    const int zero_count = list_positions(~nonzero & positions_of(ss, se), zero_at);
    int next_zero = 0;        // the first zero ahead of the walk
    std::uint64_t field = 0;  // the correction bits read so far
    int taken = 0;
    int k = ss;
    bool run_read = false;
    bool last_zero_run = false;  // the last symbol was the run of sixteen
    while (k <= se) {
        int r;
        int new_value;
        if (!take_fast_new_value(reader, ac, r, new_value)) {
            const int rs = ac.decode(reader);
            if (rs < 0) return false;
            r = rs >> 4;
            const int s = rs & 15;
            if (s == 0 && r < 15) {
                eob_run = (1 << r) + static_cast<int>(reader.read_bits(r));
                const int rest = corrections - taken;
                field = field << rest | read_long_field(reader, rest);
                refinement_runs->run_started(rest);
                run_read = true;
                break;
            }
            if (s > 1) return false;
            new_value = s == 0 ? 0 : (reader.read_bits(1) ? 1 : -1);
        }
        next_zero += r;  // the new value goes to the (r + 1)-th zero
        if (next_zero >= zero_count) return false;  // the walk would pass the band's end
        const int p = zero_at[next_zero++];
        const int passed = p - k - r;  // positions with a value before it
        field = field << passed | read_long_field(reader, passed);
        taken += passed;
        values[p] = shift_left16(new_value, al);
        k = p + 1;
        last_zero_run = new_value == 0;
    }
    add_to_magnitudes(values, spread_field(field, nonzero, corrections), al);
    band->wrote(nonzero | positions_below(k));
    if (last_zero_run) warn_once<Message::inefficient_coding>(report);
    note_run(run_read, run_read && k == ss);
    return true;
}

using BlockDecoder = bool (ScanDecoder::*)(BitReader&, const ScanSlot&, int);

// The block decoder is a template argument so that the walk calls it
// directly; the interval reads from a local copy of the reader, which the
// compiler can keep in registers.
template <BlockDecoder decode_block>
TESSARY_INLINE_BODY WalkStatus decode_interval(ScanDecoder& decoder, ScanCursor& cursor) {
    BitReader bits = decoder.shared_reader;
    auto visit = [&decoder, &bits](const ScanSlot& slot, int b)
                     TESSARY_INLINE_LAMBDA { return (decoder.*decode_block)(bits, slot, b); };
    const WalkStatus status = walk_interval(decoder.layout, cursor, decoder.image.restart_interval, visit);
    decoder.shared_reader = bits;
    return status;
}

TESSARY_DISPATCH WalkStatus decode_interval_of_kind(ScanDecoder& decoder, ScanCursor& cursor) {
    using D = ScanDecoder;
    switch (decoder.layout.kind) {
    case ScanKind::sequential:
        return decode_interval<&D::sequential>(decoder, cursor);
    case ScanKind::dc_first:
        return decode_interval<&D::dc_first>(decoder, cursor);
    case ScanKind::dc_refine:
        return decode_interval<&D::dc_refine>(decoder, cursor);
    case ScanKind::ac_first:
        return decode_interval<&D::ac_first>(decoder, cursor);
    case ScanKind::ac_refine:
        return decode_interval<&D::ac_refine>(decoder, cursor);
    }
    return WalkStatus::error;
}

// Checks the tables that the scan's kind decodes with and builds their lookups.
bool prepare_tables(ScanDecoder& decoder) {
    const ImageState& image = decoder.image;
    const ScanLayout& layout = decoder.layout;
    if (!scan_tables_present(image, layout)) return false;
    const bool uses_dc = uses_dc_table(layout.kind);
    const bool uses_ac = uses_ac_table(layout.kind);
    for (int i = 0; i < layout.slot_count; ++i) {
        const ComponentInfo& info = image.components[layout.slots[i].component];
        if (uses_dc) decoder.dc_lookup[i].build(image.huffman_decode_trees[0][info.dc_table]);
        if (uses_ac) decoder.ac_lookup[i].build(image.huffman_decode_trees[1][info.ac_table]);
        if (uses_ac) decoder.max_eob_run = image.huffman_code_tables[1][info.ac_table].max_eob_run;
    }
    return true;
}

// The pad bits met at the ends of restart intervals ([0]) and of scans ([1]):
// an encoder may pad the ones with 0 bits and the others with 1 bits.
struct PadBits {
    std::uint8_t at[2] = {0xFF, 0xFF};  // 0xFF while unknown
    bool mixed = false;                 // within one kind
    HabitWarnings* warnings = nullptr;
};

// The first padding bit tells pad_bit; one that differs cannot be restored,
// unless the two kinds of end each keep to their own.
void learn_pad_bit(ImageState& image, FailureReport& report, std::uint8_t bit, bool scan_end, PadBits& pads) {
    std::uint8_t& kind = pads.at[scan_end ? 1 : 0];
    const bool within_kind = kind != 0xFF && kind != bit;
    if (kind == 0xFF) kind = bit;
    pads.mixed |= within_kind;
    if (image.pad_bit == 0xFF) {
        image.pad_bit = bit;
    } else if (bit != image.pad_bit || within_kind) {
        if (within_kind)
            warn_once<Message::inconsistent_padding>(report);
        else
            pads.warnings->raise(report, Message::inconsistent_padding);
        image.pad_bit = 1;
    }
}

// After all scans: the pad bits of the two kinds of end, when each kept to
// its own and they differ, for confirm_encoder_facts().
void propose_scan_end_pad_bit(ImageState& image, const PadBits& pads) {
    if (pads.mixed || pads.at[0] == 0xFF || pads.at[1] == 0xFF || pads.at[0] == pads.at[1]) return;
    image.pad_bit = pads.at[0];
    image.scan_end_pad_differs = true;
}

// Every interval ends on a byte boundary. The encoder fills a byte with one
// value, so a byte whose padding bits differ among themselves cannot be
// restored either and gets the same warning. An interval whose data ended on
// a byte boundary may be followed by a whole byte of padding, up to `end`,
// where the file's interval ends (one past its last byte; 0 when not known).
void check_padding(ImageState& image, FailureReport& report, BitReader& reader, PaddingBytes& padding_bytes,
                   PadBits& pads, bool scan_end, std::uint64_t end) {
    if (PaddingBytes::aligned(reader)) {
        const int bit = padding_bytes.take(reader, end);
        padding_bytes.note(bit >= 0);
        if (bit >= 0) learn_pad_bit(image, report, static_cast<std::uint8_t>(bit), scan_end, pads);
        return;
    }
    if (reader.exhausted()) return;
    bool uniform = true;
    learn_pad_bit(image, report, reader.skip_padding(0, uniform), scan_end, pads);
    if (!uniform) warn_once<Message::inconsistent_padding>(report);
}

// The RST markers the split removed, when the reading step hands them over in
// restart_positions (offsets of the bytes they followed, ended by
// huffman_length): the encoder puts markers only where intervals end, so any
// other layout cannot be restored.
class RestartCheck {
public:
    explicit RestartCheck(const ImageState& image)
        : image_(image), known_(!image.restart_positions.empty()) {}

    void interval_ended(const BitReader& reader) {
        if (!known_) return;
        const std::uint64_t last_byte = reader.bits_consumed() / 8 - 1;
        const auto& expected = image_.restart_positions;
        if (next_ < expected.size() && expected[next_] == last_byte && last_byte < image_.huffman_data.size())
            ++next_;
        else
            matches_ = false;
    }

    // One past the last byte of the next interval, 0 when not known.
    std::uint64_t next_end() const {
        const auto& expected = image_.restart_positions;
        return known_ && next_ < expected.size() ? std::uint64_t{expected[next_]} + 1 : 0;
    }

    bool matches() const {
        if (!known_) return true;
        const auto& expected = image_.restart_positions;
        const bool end_mark = next_ < expected.size() && expected[next_] >= image_.huffman_data.size();
        return matches_ && next_ + (end_mark ? 1 : 0) == expected.size();
    }

private:
    const ImageState& image_;
    bool known_;
    bool matches_ = true;
    std::size_t next_ = 0;
};

// How far down each position of each component has been coded: -1 before its
// first scan, else the lowest bit coded so far. A second first scan of a
// position overwrites it (the encoder would code the last values in both
// scans); a refinement of a coded position must add exactly the bit below the
// last one coded, or the encoder cannot derive the scan's bits from the final
// values.
class ApproximationTracker {
public:
    ApproximationTracker() {
        for (auto& component : lowest_)
            for (auto& bit : component) bit = -1;
    }

    // True when no scan coded any of first..last of the component yet,
    // which then hold the zeros of the frame's setup.
    bool never_coded(int component, int first, int last) const {
        for (int z = first; z <= last; ++z)
            if (lowest_[component][z] != -1) return false;
        return true;
    }

    void note_scan(ImageState& image, FailureReport& report, const ScanLayout& layout) {
        const bool dc = layout.kind == ScanKind::dc_first || layout.kind == ScanKind::dc_refine;
        const int first = layout.kind == ScanKind::sequential || dc ? 0 : image.scan_ss;
        const int last = layout.kind == ScanKind::sequential ? 63 : dc ? 0 : image.scan_se;
        const bool refine = layout.kind == ScanKind::dc_refine || layout.kind == ScanKind::ac_refine;
        const int al = layout.kind == ScanKind::sequential ? 0 : image.scan_al;
        bool reproducible = true;
        for (int i = 0; i < layout.slot_count; ++i) {
            std::int8_t* bits = lowest_[layout.slots[i].component];
            for (int z = first; z <= last && z < 64; ++z) {
                // A refinement may also be the first word on a position.
                const bool follows = bits[z] == -1 || (bits[z] == image.scan_ah && al + 1 == image.scan_ah);
                if (refine ? !follows : bits[z] != -1) reproducible = false;
                bits[z] = static_cast<std::int8_t>(al);
            }
        }
        if (!reproducible) warn_once<Message::inefficient_coding>(report);
    }

private:
    std::int8_t lowest_[MAX_COMPONENTS][64];
};

// A scan's coding must end where its data ended in the file (the split's
// scan_positions); otherwise bytes would move between scans on the way back.
// Bytes after its coded data and padding, before the next marker, are kept
// as they stand (the coding again confirms them), and the next scan is read
// after them.
void check_scan_end(ImageState& image, FailureReport& report, BitReader& reader, HabitWarnings& warnings) {
    const auto& ends = image.scan_positions;
    const std::size_t next = static_cast<std::size_t>(image.scan_count) + 1;
    if (next >= ends.size()) return;
    const std::uint64_t at = reader.bits_consumed();
    const std::uint64_t end = std::uint64_t{ends[next]} * 8;
    if (at == end || reader.overrun_bits() > 0) return;
    if (at > end || at % 8 != 0) {
        warn_once<Message::inefficient_coding>(report);
        return;
    }
    const auto first = image.huffman_data.begin() + static_cast<std::ptrdiff_t>(at / 8);
    ScanSurplus surplus;
    surplus.scan = static_cast<std::uint32_t>(image.scan_count);
    surplus.bytes.assign(first, image.huffman_data.begin() + static_cast<std::ptrdiff_t>(ends[next]));
    image.scan_surplus.push_back(std::move(surplus));
    warnings.raise(report, Message::surplus_data);
    reader.skip_to_byte(ends[next]);
}

// One past the last byte of the scan's data in the file, 0 when not known.
std::uint64_t scan_end_in_file(const ImageState& image) {
    const auto& ends = image.scan_positions;
    const std::size_t next = static_cast<std::size_t>(image.scan_count) + 1;
    return next < ends.size() ? ends[next] : 0;
}

// The restart intervals of the scan, up to its end or the first error.
bool decode_intervals(ImageState& image, FailureReport& report, BitReader& reader, RestartCheck& restarts,
                      PaddingBytes& padding_bytes, PadBits& pads, ScanDecoder& decoder) {
    ScanCursor cursor;
    for (;;) {
        decoder.start_interval();
        WalkStatus status = decode_interval_of_kind(decoder, cursor);
        if (status != WalkStatus::error && decoder.eob_run > 0)
            status = WalkStatus::error;  // run past the end
        const bool scan_end = status == WalkStatus::scan_end;
        check_padding(image, report, reader, padding_bytes, pads, scan_end,
                      scan_end ? scan_end_in_file(image) : restarts.next_end());
        if (status == WalkStatus::error)
            return fail<Message::decode_error>(report, image.scan_count, cursor.position);
        if (status == WalkStatus::scan_end) {
            check_scan_end(image, report, reader, *decoder.habit_warnings);
            return true;
        }
        restarts.interval_ended(reader);
    }
}

// Per component, for each block row, which groups of eight AC positions the
// scans so far have written (see ScanSlot::written_groups).
using WrittenGroups = std::vector<std::uint8_t>[MAX_COMPONENTS];

bool decode_scan(ImageState& image, FailureReport& report, BitReader& reader, RestartCheck& restarts,
                 PaddingBytes& padding_bytes, PadBits& pads, ApproximationTracker& approximation,
                 RefinementRuns& refinement_runs, HabitWarnings& habit_warnings, RunCap (&run_caps)[2],
                 WrittenGroups& written_groups) {
    ScanLayout layout;
    if (!prepare_scan_layout(image, layout)) return fail<Message::decode_error>(report, image.scan_count, 0);
    if (layout.kind == ScanKind::ac_first || layout.kind == ScanKind::ac_refine) {
        ScanSlot& slot = layout.slots[0];
        std::vector<std::uint8_t>& rows = written_groups[slot.component];
        rows.resize(static_cast<std::size_t>(slot.block_count / slot.block_columns));
        slot.written_groups = rows.data();
    }
    const bool band_is_zero = layout.kind == ScanKind::ac_first &&
                              approximation.never_coded(layout.slots[0].component, image.scan_ss, image.scan_se);
    unsigned zero_components = 0;  // of a sequential scan, usually the only one
    for (int i = 0; i < layout.slot_count; ++i) {
        const int component = layout.slots[i].component;
        if (approximation.never_coded(component, 1, 63)) zero_components |= 1u << component;
    }
    approximation.note_scan(image, report, layout);
    ScanDecoder decoder(image, report, reader, layout);
    if (!prepare_tables(decoder)) return fail<Message::huffman_table_missing>(report, image.scan_count);
    decoder.ss = image.scan_ss;
    decoder.se = image.scan_se;
    decoder.al = image.scan_al;
    decoder.refinement_runs = &refinement_runs;
    decoder.habit_warnings = &habit_warnings;
    decoder.run_cap = &run_caps[0];
    decoder.first_run_cap = &run_caps[1];
    ScanViews views(layout, decoder.ss, decoder.se, 0, true, band_is_zero, zero_components);
    views.attach(decoder.nonzero_of, decoder.band);
    const bool refine = layout.kind == ScanKind::ac_refine;
    if (refine) refinement_runs.scan_started();
    const bool decoded = decode_intervals(image, report, reader, restarts, padding_bytes, pads, decoder);
    if (refine) refinement_runs.scan_finished();
    if (decoder.band) decoder.band->store();
    return decoded;
}

// Sets image's run cap to `cap` (0: none) for the refinement scans as well,
// provided the scans then code back identically; else clears it.
bool try_run_cap_of_all_scans(ImageState& image, FailureReport& report, int cap) {
    image.eob_run_cap = cap;
    image.eob_run_cap_refinement = true;
    if (cap > 0 && scans_code_back_identically(image, report)) return true;
    image.eob_run_cap = 0;
    image.eob_run_cap_refinement = false;
    return false;
}

bool decode_all_scans(ImageState& image, FailureReport& report) {
    BitReader reader(image.huffman_data.data(), image.huffman_data.size());
    RestartCheck restarts(image);
    PaddingBytes padding_bytes;
    ApproximationTracker approximation;
    HabitWarnings habit_warnings;
    RefinementRuns refinement_runs(habit_warnings);
    RunCap run_caps[2];  // of all AC scans, of the first scans
    PadBits pads;
    pads.warnings = &habit_warnings;
    WrittenGroups written_groups;
    clear_found_encoder_facts(image);
    image.standard_huffman_tables = !header_has_dht(image.header_data);
    if (image.standard_huffman_tables) load_standard_huffman_tables(image);
    const bool decoded = for_each_scan(image, report, [&] {
        return decode_scan(image, report, reader, restarts, padding_bytes, pads, approximation,
                           refinement_runs, habit_warnings, run_caps, written_groups);
    });
    if (!decoded) return false;
    if (!restarts.matches()) warn<Message::restarts_misfit>(report);
    if (reader.overrun_bits() > 0) warn<Message::scan_data_truncated>(report);
    if (!reader.exhausted()) warn<Message::surplus_data>(report);
    image.padding_byte = padding_bytes.fit();
    propose_scan_end_pad_bit(image, pads);
    // A limit explains the early ends of the refinement scans and one run
    // length those of the first scans; or, where no limit does, one length
    // may explain them all; or else a limit of each scan's own.
    const bool limit_fails = refinement_runs.any_ended_early() && !refinement_runs.limit_fits();
    if (!(limit_fails && try_run_cap_of_all_scans(image, report, run_caps[0].cap()))) {
        image.eob_run_cap = run_caps[1].cap();
        propose_refinement_limit(image, refinement_runs);
    }
    confirm_encoder_facts(image, report, habit_warnings, padding_bytes.any());
    return true;
}

}  // namespace

bool decode_jpeg_scans(ImageState& image, FailureReport& report) {
    return image.arithmetic ? decode_arithmetic_scans(image, report) : decode_all_scans(image, report);
}

}  // namespace tessary
