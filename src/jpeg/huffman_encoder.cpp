// Step "Recompressing JPEG image data": Huffman coding of the coefficient
// planes with the JPEG's own tables, restart layout and padding bit, so that
// the result equals the original entropy-coded data bit for bit.
#include "jpeg/huffman_encoder.h"

#include <algorithm>
#include <new>
#include <type_traits>

#include "common/bit_length.h"
#include "common/dispatch.h"
#include "common/failure_report.h"
#include "common/task_threads.h"
#include "jpeg/arithmetic_encoder.h"
#include "jpeg/bit_writer.h"
#include "jpeg/image_state.h"
#include "jpeg/marker_segments.h"
#include "jpeg/refinement_bits.h"
#include "jpeg/scan_bands_testing.h"
#include "jpeg/scan_walk.h"
#include "jpeg/tables_without_dht.h"

namespace tessary {

namespace {

constexpr int MAX_VALUE_SIZE = 15;
constexpr int LONGEST_EOB_RUN = 32767;  // the run symbol 0xE0 with 14 extra bits
constexpr int ZERO_RUN_16 = 0xF0;

// Code and length of every symbol of one table: code | length << 16, 0 = no code.
struct SymbolCodes {
    std::uint32_t packed[256];

    void build(const HuffmanCodeTable& table) {
        for (int s = 0; s < 256; ++s) {
            const int length = table.length[s];
            const bool usable = length >= 1 && length <= 16;
            packed[s] = usable ? (table.code[s] & ((1u << length) - 1)) | std::uint32_t(length) << 16 : 0;
        }
    }
};

// The s-bit field of a value: v itself when positive, the low s bits of v - 1 otherwise.
inline std::uint32_t value_field(int v, int s) {
    return static_cast<std::uint32_t>(v > 0 ? v : v - 1) & ((1u << s) - 1);
}

inline int magnitude_size(int v) { return bit_length(static_cast<std::uint32_t>(v < 0 ? -v : v)); }

// Arithmetic right shift (rounding down) without shifting a negative number.
inline int floor_shift(int c, int al) { return c >= 0 ? c >> al : ~((~c) >> al); }

// How a scan is coded: set once per scan, the same for each of its bands.
struct ScanSettings {
    SymbolCodes dc_codes[MAX_COMPONENTS];
    SymbolCodes ac_codes[MAX_COMPONENTS];
    int max_eob_run = 0;
    int ss = 0, se = 63, al = 0;
    // Pending correction bits above which a refinement run is written at once.
    std::uint32_t correction_limit = NO_REFINEMENT_LIMIT;
    bool zero_runs_before_eob = false;  // of a sequential scan (ImageState::zero_runs_before_eob)
};

struct ScanEncoder : ScanSettings {
    BitWriter& writer;
    CorrectionBits& corrections;
    const ScanLayout& layout;
    // Per slot, the positions whose transformed value is non-zero (in an AC
    // scan |c| >= 2^al, in a sequential one the AC positions not 0), so that
    // the coding loops jump from value to value.
    RowMasks* nonzero[MAX_COMPONENTS] = {};  // sequential scans
    BandWindow* band = nullptr;               // AC scans
    std::int16_t predictor[MAX_COMPONENTS] = {};
    int eob_run = 0;

    ScanEncoder(BitWriter& w, CorrectionBits& c, const ScanLayout& l)
        : writer(w), corrections(c), layout(l) {}

    void start_interval() {
        for (auto& p : predictor) p = 0;
        eob_run = 0;
    }

    int slot_index(const ScanSlot& slot) const { return static_cast<int>(&slot - layout.slots); }

    // Symbol code followed by n extra bits to out (the writer or a block's
    // sink); false when the table has no code.
    template <class Out>
    TESSARY_INLINE_BODY static bool put_symbol(Out& out, const SymbolCodes& codes, int symbol,
                                               std::uint32_t extra = 0, int n = 0) {
        const std::uint32_t packed = codes.packed[symbol];
        if (packed == 0) return false;
        out.write_bits((packed & 0xFFFF) << n | extra, static_cast<int>(packed >> 16) + n);
        return true;
    }

    // Symbol run * 16 + size of v, then the value field of v.
    template <class Out>
    TESSARY_INLINE_BODY static bool put_value(Out& out, const SymbolCodes& codes, int run, int v) {
        const int s = magnitude_size(v);
        if (s > MAX_VALUE_SIZE) return false;
        return put_symbol(out, codes, run << 4 | s, value_field(v, s), s);
    }

    // put_value() of the AC value c after the point transform by al, for a c
    // whose magnitude is at least 2^al: the magnitude, its size and the
    // value field come from one another without the general case's tests.
    template <class Out>
    TESSARY_INLINE_BODY static bool put_ac_value(Out& out, const SymbolCodes& codes, int run, int c, int al) {
        const int sign = -static_cast<int>(c < 0);  // 0 or -1
        const auto magnitude = static_cast<std::uint32_t>((c ^ sign) - sign) >> al;  // 1 or more
        const int s = 32 - leading_zeros32(magnitude);
        if (s > MAX_VALUE_SIZE) return false;
        const std::uint32_t field = (magnitude ^ static_cast<std::uint32_t>(sign)) & ((1u << s) - 1);
        return put_symbol(out, codes, run << 4 | s, field, s);
    }

    template <class Out>
    TESSARY_INLINE_BODY static bool put_zero_runs(Out& out, const SymbolCodes& codes, int& run) {
        for (; run >= 16; run -= 16)
            if (!put_symbol(out, codes, ZERO_RUN_16)) return false;
        return true;
    }

    // Blocks of every kind but AC refinement (whose correction bits have no
    // bound), and the new values of a refinement block, code into a sink with
    // room for the most one block can take: 64 symbols of up to 31 bits with
    // their values, runs of sixteen zeros and an end-of-band run.
    static constexpr std::size_t BLOCK_ROOM = 512;
    template <bool (ScanEncoder::*code_block)(BitSink&, const ScanSlot&, int)>
    TESSARY_INLINE_BODY bool with_local_sink(const ScanSlot& slot, int b) {
        BitSink out = writer.sink(BLOCK_ROOM);
        const bool ok = (this->*code_block)(out, slot, b);
        writer.take_back(out);
        return ok;
    }

    template <class Out>
    bool flush_eob_run(Out& out);
    template <class Out>
    bool count_eob_run(Out& out);
    bool finish_interval();
    template <bool ZeroRunsBeforeEob>
    bool sequential(BitSink& out, const ScanSlot& slot, int b);
    bool dc_first(BitSink& out, const ScanSlot& slot, int b);
    bool dc_refine(BitSink& out, const ScanSlot& slot, int b);
    bool ac_first(BitSink& out, const ScanSlot& slot, int b);
    bool ac_refine(const ScanSlot& slot, int b);

    // What a refinement scan codes of one block, as masks of positions.
    struct RefinementBlock {
        std::uint64_t newly;     // values that become non-zero in this scan
        std::uint64_t known;     // values with a correction bit
        std::uint64_t odd;       // correction bit 1 (of the known ones)
        std::uint64_t positive;  // sign (of the new ones)
        std::uint64_t field;     // the correction bits in order, right-aligned
        int total;               // of them
    };
    bool write_new_values(BitSink& out, const RefinementBlock& block) const;

    // put_symbol(out, codes, symbol, sign, 1), then write_field(out, bits,
    // count): one write where they fit in 32 bits, as they nearly always do.
    TESSARY_INLINE_BODY static bool put_symbol_and_field(BitSink& out, const SymbolCodes& codes, int symbol,
                                                         std::uint32_t sign, std::uint64_t bits, int count) {
        const int code_length = static_cast<int>(codes.packed[symbol] >> 16);
        if (code_length + 1 + count <= 32)
            return put_symbol(out, codes, symbol, sign << count | static_cast<std::uint32_t>(bits),
                              count + 1);
        if (!put_symbol(out, codes, symbol, sign, 1)) return false;
        write_field(out, bits, count);
        return true;
    }

    // Up to 63 bits of `bits`, most significant first.
    TESSARY_INLINE_BODY static void write_field(BitSink& out, std::uint64_t bits, int count) {
        if (count > 32) {
            out.write_bits(static_cast<std::uint32_t>(bits >> 32), count - 32);
            count = 32;
        }
        out.write_bits(static_cast<std::uint32_t>(bits & 0xFFFFFFFFu) & static_cast<std::uint32_t>((std::uint64_t{1} << count) - 1), count);
    }
};

template <class Out>
TESSARY_INLINE_BODY bool ScanEncoder::flush_eob_run(Out& out) {
    if (eob_run == 0) return true;
    if (eob_run > LONGEST_EOB_RUN) return false;
    const int r = bit_length(static_cast<std::uint32_t>(eob_run)) - 1;
    if (!put_symbol(out, ac_codes[0], r << 4, static_cast<std::uint32_t>(eob_run) & ((1u << r) - 1), r))
        return false;
    eob_run = 0;
    return true;
}

// One more block in the pending run, its correction bits already appended;
// the run is written once it is the longest the table can code or, in a
// refinement scan, once its correction bits exceed the limit. A table
// without any run symbol cannot code the block.
template <class Out>
TESSARY_INLINE_BODY bool ScanEncoder::count_eob_run(Out& out) {
    if (max_eob_run <= 0) return false;
    ++eob_run;
    if constexpr (std::is_same_v<Out, BitWriter>) {  // AC refinement
        if (eob_run < max_eob_run && corrections.size() <= correction_limit) return true;
        if (!flush_eob_run(out)) return false;
        corrections.flush_to(out);
        return true;
    } else {
        return eob_run < max_eob_run || flush_eob_run(out);
    }
}

bool ScanEncoder::finish_interval() {
    if (layout.kind == ScanKind::ac_first) return flush_eob_run(writer);
    if (layout.kind != ScanKind::ac_refine) return true;
    if (!flush_eob_run(writer)) return false;
    corrections.flush_to(writer);
    return true;
}

template <bool ZeroRunsBeforeEob>
TESSARY_INLINE_BODY bool ScanEncoder::sequential(BitSink& out, const ScanSlot& slot, int b) {
    const int index = slot_index(slot);
    const std::int16_t dc = slot.planes[0][b];
    std::int16_t& pred = predictor[slot.component];
    const int d = wrap16(dc - pred);
    pred = dc;
    if (!put_value(out, dc_codes[index], 0, d)) return false;
    const SymbolCodes& ac = ac_codes[index];
    std::uint64_t nonzero = this->nonzero[index]->of(b);
    int next = 1;  // first position not coded yet
    while (nonzero != 0) {
        const int k = trailing_zeros(nonzero);
        nonzero &= nonzero - 1;
        int run = k - next;
        if (!put_zero_runs(out, ac, run) || !put_value(out, ac, run, slot.planes[k][b])) return false;
        next = k + 1;
    }
    if constexpr (ZeroRunsBeforeEob) {  // the zeros after the last value too, the end of block for the rest
        int run = 64 - next;
        return put_zero_runs(out, ac, run) && (run == 0 || put_symbol(out, ac, 0x00));
    }
    return next == 64 || put_symbol(out, ac, 0x00);
}

TESSARY_INLINE_BODY bool ScanEncoder::dc_first(BitSink& out, const ScanSlot& slot, int b) {
    const int v = floor_shift(slot.planes[0][b], al);
    std::int16_t& pred = predictor[slot.component];
    const int d = wrap16(v - pred);
    pred = wrap16(v);
    return put_value(out, dc_codes[slot_index(slot)], 0, d);
}

TESSARY_INLINE_BODY bool ScanEncoder::dc_refine(BitSink& out, const ScanSlot& slot, int b) {
    const auto bits = static_cast<std::uint16_t>(slot.planes[0][b]);
    out.write_bits((bits >> al) & 1u, 1);
    return true;
}

TESSARY_INLINE_BODY bool ScanEncoder::ac_first(BitSink& out, const ScanSlot&, int b) {
    const SymbolCodes& ac = ac_codes[0];
    const BandWindow::Block block = band->block(b);
    const std::int16_t* const values = block.values;
    std::uint64_t nonzero = block.mask;
    const int al = this->al;  // in a register: the sink's byte stores could alias it
    int next = ss;            // first position not coded yet
    if (nonzero != 0 && eob_run > 0 && !flush_eob_run(out)) return false;
    while (nonzero != 0) {
        const int k = trailing_zeros(nonzero);
        nonzero &= nonzero - 1;
        int run = k - next;
        if (!put_zero_runs(out, ac, run) || !put_ac_value(out, ac, run, values[k], al)) return false;
        next = k + 1;
    }
    return next > se || count_eob_run(out);
}

// The new values of a refinement block, each symbol followed by the
// correction bits of the positions it passed, straight to `out`: nothing
// waits in the list while the block has new values. A zero run of sixteen
// or more between two new values makes the walk go position by position for
// that stretch, since a run of sixteen zeros is written where the run
// reaches sixteen, and the bits before it follow it.
TESSARY_INLINE_BODY bool ScanEncoder::write_new_values(BitSink& out, const RefinementBlock& block) const {
    const SymbolCodes& ac = ac_codes[0];
    int taken = 0;
    int next = ss;  // first position not looked at yet
    for (std::uint64_t rest = block.newly; rest != 0; rest &= rest - 1) {
        const int k = trailing_zeros(rest);
        const int passed = count_bits(block.known & ((std::uint64_t{1} << k) - 1)) - taken;
        std::uint64_t bits = block.field >> (block.total - taken - passed) & ((std::uint64_t{1} << passed) - 1);
        int count = passed;  // of bits
        int run = k - next - passed;
        if (run >= 16) {
            bits = 0;
            count = 0;
            run = 0;
            for (std::uint64_t m = block.known & ~std::uint64_t{0} << next & ((std::uint64_t{1} << k) - 1);; m &= m - 1) {
                const int at = m != 0 ? trailing_zeros(m) : k;
                run += at - next;
                next = at + 1;
                for (; run >= 16; run -= 16) {  // every sixteenth zero, the bits before it after the first
                    if (!put_symbol(out, ac, ZERO_RUN_16)) return false;
                    write_field(out, bits, count);
                    bits = 0;
                    count = 0;
                }
                if (m == 0) break;
                bits = bits << 1 | (block.odd >> at & 1);
                ++count;
            }
        }
        if (!put_symbol_and_field(out, ac, run << 4 | 1, static_cast<std::uint32_t>(block.positive >> k & 1),
                                  bits, count))
            return false;
        taken += passed;
        next = k + 1;
    }
    return true;
}

TESSARY_INLINE_BODY bool ScanEncoder::ac_refine(const ScanSlot&, int b) {
    const BandWindow::Block coded = band->block(b);
    if (coded.mask == 0) return count_eob_run(writer);  // nothing new, no correction bits
    const RefinementMasks masks = refinement_masks(coded.values, al, coded.mask);
    RefinementBlock block;
    block.newly = masks.first_bit & coded.mask;
    block.known = coded.mask & ~block.newly;
    block.odd = masks.odd;
    block.positive = masks.positive;
    block.total = count_bits(block.known);
    block.field = gather_field(masks.odd, block.known);
    const int last_new = block.newly ? 63 - leading_zeros(block.newly) : ss - 1;
    int tail = block.total;  // correction bits after the last new value
    if (last_new >= ss) {
        if (eob_run > 0) {
            if (!flush_eob_run(writer)) return false;
            corrections.flush_to(writer);
        }
        BitSink out = writer.sink(BLOCK_ROOM);
        const bool ok = write_new_values(out, block);
        writer.take_back(out);
        if (!ok) return false;
        tail = count_bits(block.known & ~std::uint64_t{0} << last_new);
    }
    corrections.append_bits(block.field & ((std::uint64_t{1} << tail) - 1), tail);
    return last_new == se || count_eob_run(writer);
}

using BlockEncoder = bool (ScanEncoder::*)(const ScanSlot&, int);

// The block encoder is a template argument so that the walk calls it directly.
template <BlockEncoder encode_block>
TESSARY_INLINE_BODY WalkStatus encode_interval(ScanEncoder& encoder, ScanCursor& cursor,
                                               int restart_interval) {
    auto visit = [&encoder](const ScanSlot& slot, int b)
                     TESSARY_INLINE_LAMBDA { return (encoder.*encode_block)(slot, b); };
    return walk_interval(encoder.layout, cursor, restart_interval, visit);
}

TESSARY_DISPATCH WalkStatus encode_interval_of_kind(ScanEncoder& encoder, ScanCursor& cursor,
                                                    int restart_interval) {
    using E = ScanEncoder;
    switch (encoder.layout.kind) {
    case ScanKind::sequential:
        if (encoder.zero_runs_before_eob)
            return encode_interval<&E::with_local_sink<&E::sequential<true>>>(encoder, cursor, restart_interval);
        return encode_interval<&E::with_local_sink<&E::sequential<false>>>(encoder, cursor, restart_interval);
    case ScanKind::dc_first:
        return encode_interval<&E::with_local_sink<&E::dc_first>>(encoder, cursor, restart_interval);
    case ScanKind::dc_refine:
        return encode_interval<&E::with_local_sink<&E::dc_refine>>(encoder, cursor, restart_interval);
    case ScanKind::ac_first:
        return encode_interval<&E::with_local_sink<&E::ac_first>>(encoder, cursor, restart_interval);
    case ScanKind::ac_refine:
        return encode_interval<&ScanEncoder::ac_refine>(encoder, cursor, restart_interval);
    }
    return WalkStatus::error;
}

// The same tables as the decoder checks; a header restored from a damaged file
// must not make the encoder use a table this image never defined.
bool prepare_tables(const ImageState& image, ScanEncoder& encoder) {
    const ScanLayout& layout = encoder.layout;
    if (!scan_tables_present(image, layout)) return false;
    const bool uses_dc = uses_dc_table(layout.kind);
    const bool uses_ac = uses_ac_table(layout.kind);
    for (int i = 0; i < layout.slot_count; ++i) {
        const ComponentInfo& info = image.components[layout.slots[i].component];
        if (uses_dc) encoder.dc_codes[i].build(image.huffman_code_tables[0][info.dc_table]);
        if (uses_ac) encoder.ac_codes[i].build(image.huffman_code_tables[1][info.ac_table]);
        if (uses_ac) encoder.max_eob_run = image.huffman_code_tables[1][info.ac_table].max_eob_run;
    }
    const bool capped = layout.kind == ScanKind::ac_first || image.eob_run_cap_refinement;
    if (image.eob_run_cap > 0 && capped) encoder.max_eob_run = std::min(encoder.max_eob_run, image.eob_run_cap);
    return true;
}

// How the scans are cut into bands; `probe` is a test's or null.
struct BandPlan {
    int threads = 1;
    std::size_t min_units = DEFAULT_MIN_BAND_UNITS;
    ScanBandsProbe* probe = nullptr;
    // Reserved for a scan's bands together: the memory a band's writer
    // never reaches is not touched, and growing one by doubling would copy
    // it and fault its pages in again.
    std::size_t expected_size = 0;
};

// The units a scan's walk counts (MCUs of an interleaved scan, image blocks
// of one with one component), and where the walk stands at unit u.
std::size_t scan_units(const ScanLayout& layout) {
    if (layout.interleaved) return static_cast<std::size_t>(layout.mcu_count);
    const ScanSlot& slot = layout.slots[0];
    return static_cast<std::size_t>(slot.image_block_columns) *
           static_cast<std::size_t>(slot.image_block_rows);
}

ScanCursor cursor_at(const ScanLayout& layout, std::size_t unit) {
    ScanCursor cursor;
    if (layout.interleaved) {
        cursor.mcu = static_cast<int>(unit);
    } else {
        const auto columns = static_cast<std::size_t>(layout.slots[0].image_block_columns);
        cursor.row = static_cast<int>(unit / columns);
        cursor.column = static_cast<int>(unit % columns);
    }
    return cursor;
}

constexpr std::size_t NO_SYNC = SIZE_MAX;

// The unit from which a coder starting with nothing pending reaches `start`
// in the state the scan's coder has there: after a DC value the predictor
// is that value; after an AC block with values (a refinement block with new
// ones) what waits is that block's alone. NO_SYNC when that unit lies more
// than `reach` units back.
std::size_t sync_point(ScanEncoder& encoder, std::size_t start, std::size_t reach) {
    switch (encoder.layout.kind) {
    case ScanKind::dc_refine:
        return start;
    case ScanKind::sequential:
    case ScanKind::dc_first:
        return start > 0 ? start - 1 : 0;
    case ScanKind::ac_first:
    case ScanKind::ac_refine:
        break;
    }
    const ScanSlot& slot = encoder.layout.slots[0];
    const bool refine = encoder.layout.kind == ScanKind::ac_refine;
    for (std::size_t u = start; u > 0;) {
        if (start - --u > reach) return NO_SYNC;
        const ScanCursor at = cursor_at(encoder.layout, u);
        const BandWindow::Block block = encoder.band->block(at.row * slot.block_columns + at.column);
        if (block.mask == 0) continue;
        if (!refine || (refinement_masks(block.values, encoder.al, block.mask).first_bit & block.mask) != 0)
            return u;
    }
    return 0;
}

// One band of a scan: units [start, end), coded into its own writer.
struct ScanBand {
    std::size_t start = 0, end = 0;
    BitWriter writer;
    std::vector<std::uint32_t> restart_positions;  // in the band's bytes
    bool ok = false;
    bool off_caller = false;

    ScanBand(const BitWriter& like, std::size_t expected_size) : writer(like.settings_only(expected_size)) {}
};

// With restart intervals a band is whole intervals, each coded as the scan
// codes it; without, the band's coder first runs from its sync point to the
// band's start and forgets what it wrote there, and leaves its last bits
// pending for the join (the last band's end of interval too).
bool code_band(const ScanEncoder& scan, ScanBand& band, int restart_interval, bool last) {
    CorrectionBits corrections;
    ScanEncoder encoder(band.writer, corrections, scan.layout);
    static_cast<ScanSettings&>(encoder) = scan;
    ScanViews views(scan.layout, encoder.ss, encoder.se, (1 << encoder.al) - 1, false);
    views.attach(encoder.nonzero, encoder.band);
    const auto units = static_cast<int>(band.end - band.start);
    if (restart_interval > 0) {
        ScanCursor cursor = cursor_at(scan.layout, band.start);
        for (int left = units; left > 0; left -= restart_interval) {
            encoder.start_interval();
            const WalkStatus status = encode_interval_of_kind(encoder, cursor, restart_interval);
            if (status == WalkStatus::error || !encoder.finish_interval()) return false;
            const bool scan_end = status == WalkStatus::scan_end;
            if (scan_end != (last && left <= restart_interval)) return false;
            band.writer.end_interval(scan_end);
            if (!scan_end)
                band.restart_positions.push_back(static_cast<std::uint32_t>(band.writer.size() - 1));
        }
        return true;
    }
    const std::size_t from = sync_point(encoder, band.start, band.end - band.start);
    if (from == NO_SYNC) return false;
    ScanCursor cursor = cursor_at(scan.layout, from);
    encoder.start_interval();
    const auto lead = static_cast<int>(band.start - from);  // units coded to learn the state
    if (lead > 0 && encode_interval_of_kind(encoder, cursor, lead) != WalkStatus::interval_end) return false;
    band.writer.clear();
    const WalkStatus status = encode_interval_of_kind(encoder, cursor, units);
    if (status != (last ? WalkStatus::scan_end : WalkStatus::interval_end)) return false;
    return !last || encoder.finish_interval();  // its pad bits go where the joined bits end
}

// Codes the scan `scan` is set up for in bands on several threads and joins
// them into `writer`. @return false, with nothing written, when the scan is
// too small to cut or a band could not be coded on its own (a coding error
// among them: the serial coder then meets it and tells where).
bool encode_scan_in_bands(const ScanEncoder& scan, int restart_interval, BitWriter& writer,
                          std::vector<std::uint32_t>& restart_positions, const BandPlan& plan) {
    const std::size_t units = scan_units(scan.layout);
    const std::size_t step = restart_interval > 0 ? static_cast<std::size_t>(restart_interval) : 1;
    const std::size_t steps = (units + step - 1) / step;
    const std::size_t most = units / std::max<std::size_t>(plan.min_units, 1);
    const std::size_t count = std::min({static_cast<std::size_t>(plan.threads), steps, most});
    if (count < 2) return false;
    std::vector<ScanBand> bands;
    bands.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        bands.emplace_back(writer, plan.expected_size / count);
        bands[i].start = std::min(units, steps * i / count * step);
        bands[i].end = std::min(units, steps * (i + 1) / count * step);
    }
    const bool caller_waits = plan.probe != nullptr && plan.probe->others_take_all;
    run_tasks(
        count, plan.threads,
        [&](std::size_t i, bool on_caller) {
            ScanBand& band = bands[i];
            band.off_caller = !on_caller;
            try {
                band.ok = code_band(scan, band, restart_interval, i + 1 == count);
            } catch (...) {  // out of memory: the serial coder says so
                band.ok = false;
            }
        },
        caller_waits);
    for (const ScanBand& band : bands) {
        if (band.ok) continue;
        if (plan.probe != nullptr) ++plan.probe->scans_left_whole;
        return false;
    }
    for (ScanBand& band : bands) {
        const auto base = static_cast<std::uint32_t>(writer.size());  // a restart band starts on a byte
        writer.append(band.writer);
        for (const std::uint32_t position : band.restart_positions)
            restart_positions.push_back(base + position);
        band.writer = band.writer.settings_only();  // the memory goes as the data is joined
    }
    if (restart_interval == 0) writer.end_interval(true);
    if (plan.probe != nullptr) {
        ++plan.probe->scans_in_bands;
        for (const ScanBand& band : bands) plan.probe->bands_off_caller += band.off_caller ? 1 : 0;
    }
    return true;
}

// `refinement_scans`: the AC refinement scans coded before this one.
bool encode_scan(ImageState& image, FailureReport& report, BitWriter& writer, CorrectionBits& corrections,
                 std::vector<std::uint32_t>& restart_positions, std::size_t& refinement_scans,
                 const BandPlan& plan) {
    ScanLayout layout;
    if (!prepare_scan_layout(image, layout)) return fail<Message::encode_error>(report, image.scan_count, 0);
    ScanEncoder encoder(writer, corrections, layout);
    if (!prepare_tables(image, encoder))
        return fail<Message::huffman_table_missing>(report, image.scan_count);
    encoder.ss = image.scan_ss;
    encoder.se = image.scan_se;
    encoder.al = image.scan_al;
    encoder.correction_limit = image.refinement_limit;
    if (layout.kind == ScanKind::ac_refine) {
        // A scan beyond a stored list of limits has none.
        const auto& limits = image.refinement_limits;
        if (refinement_scans < limits.size()) encoder.correction_limit = limits[refinement_scans];
        ++refinement_scans;
    }
    encoder.zero_runs_before_eob = image.zero_runs_before_eob;
    if (plan.threads > 1 &&
        encode_scan_in_bands(encoder, image.restart_interval, writer, restart_positions, plan))
        return true;
    ScanViews views(layout, encoder.ss, encoder.se, (1 << encoder.al) - 1, false);
    views.attach(encoder.nonzero, encoder.band);
    ScanCursor cursor;
    for (;;) {
        encoder.start_interval();
        WalkStatus status = encode_interval_of_kind(encoder, cursor, image.restart_interval);
        if (status != WalkStatus::error && !encoder.finish_interval()) status = WalkStatus::error;
        if (status == WalkStatus::error)
            return fail<Message::encode_error>(report, image.scan_count, cursor.position);
        writer.end_interval(status == WalkStatus::scan_end);
        if (status == WalkStatus::scan_end) return true;
        restart_positions.push_back(static_cast<std::uint32_t>(writer.size() - 1));
    }
}

// About the size of the data being coded: the compressed input (`input_size`
// bytes, 0 when unknown) is somewhat smaller than the entropy-coded data it holds.
std::size_t expected_output_size(const ImageState& image, std::size_t input_size) {
    return std::max(image.huffman_data.size(), input_size / 2 * 3) + 1024;
}

std::uint32_t scan_index(const ImageState& image) { return static_cast<std::uint32_t>(image.scan_count); }

struct CodedScans {
    std::vector<std::uint8_t> data;
    std::vector<std::uint32_t> scan_positions;
    std::vector<std::uint32_t> restart_positions;
};

bool code_all_scans(ImageState& image, FailureReport& report, std::size_t input_size, CodedScans& out,
                    BandPlan plan = {}) {
    plan.expected_size = expected_output_size(image, input_size);
    BitWriter writer(image.pad_bit == 0 ? 0 : 1,
                     expected_output_size(image, input_size),  // undetermined: 1 bits
                     image.padding_byte, image.scan_end_pad_differs);
    CorrectionBits corrections;
    std::vector<std::uint32_t> scan_positions;
    std::vector<std::uint32_t> restart_positions;
    bool restarts = false;
    std::size_t refinement_scans = 0;
    std::size_t surplus = 0;  // the next of image.scan_surplus
    if (image.standard_huffman_tables) load_standard_huffman_tables(image);
    // As after the reset: a DRI counts from where it stands in the header,
    // also when the state still holds the one the decoder met last.
    image.restart_interval = 0;
    const bool coded = for_each_scan(image, report, [&] {
        restarts |= image.restart_interval > 0;
        scan_positions.push_back(static_cast<std::uint32_t>(writer.size()));
        if (!encode_scan(image, report, writer, corrections, restart_positions, refinement_scans, plan))
            return false;
        if (surplus < image.scan_surplus.size() && image.scan_surplus[surplus].scan == scan_index(image)) {
            for (const std::uint8_t byte : image.scan_surplus[surplus].bytes) writer.write_bits(byte, 8);
            writer.pad_to_byte();  // writes out the whole bytes it holds
            ++surplus;
        }
        return true;
    });
    if (!coded) return false;
    // A list of limits longer than the scans it is for, or bytes for a scan
    // the image does not have, were not written for this image.
    if (image.refinement_limits.size() > refinement_scans || surplus < image.scan_surplus.size())
        return fail<Message::corrupt_tsy_data>(report);
    writer.pad_to_byte();
    if (writer.size() > UINT32_MAX) return fail<Message::out_of_memory>(report);
    out.data = writer.take();
    const auto length = static_cast<std::uint32_t>(out.data.size());
    scan_positions.push_back(length);
    if (restarts) restart_positions.push_back(length);
    out.scan_positions = std::move(scan_positions);
    out.restart_positions = std::move(restart_positions);
    return true;
}

bool encode_all_scans(ImageState& image, FailureReport& report, std::size_t input_size,
                      const BandPlan& plan) {
    CodedScans coded;
    if (!code_all_scans(image, report, input_size, coded, plan)) return false;
    image.huffman_data = std::move(coded.data);
    image.scan_positions = std::move(coded.scan_positions);
    image.restart_positions = std::move(coded.restart_positions);
    return true;
}

}  // namespace

bool encode_jpeg_scans(ImageState& image, FailureReport& report, std::size_t input_size, int threads) {
    BandPlan plan;
    plan.threads = threads;
    return image.arithmetic ? encode_arithmetic_scans(image, report, input_size)
                            : encode_all_scans(image, report, input_size, plan);
}

bool encode_jpeg_scans(ImageState& image, FailureReport& report, std::size_t input_size, int threads,
                       ScanBandsProbe& probe) {
    BandPlan plan;
    plan.threads = threads;
    plan.min_units = probe.min_band_units;
    plan.probe = &probe;
    return image.arithmetic ? encode_arithmetic_scans(image, report, input_size)
                            : encode_all_scans(image, report, input_size, plan);
}

// The reading step leaves every scan's start and the data's end in
// scan_positions, as the encoder makes them (data handed over without them
// is compared as a whole).
bool scans_code_back_identically(ImageState& image, FailureReport& report) {
    return run_trial(report, [&] {
        CodedScans coded;
        return code_all_scans(image, report, image.jpeg_size, coded) && coded.data == image.huffman_data &&
               (image.scan_positions.empty() || coded.scan_positions == image.scan_positions);
    });
}

}  // namespace tessary
