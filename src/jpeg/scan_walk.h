// The block order of a scan, shared by the decoder and the encoder so that
// both visit the same blocks in the same order and cut the same restart
// intervals.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "common/dispatch.h"
#include "common/bit_length.h"
#include "jpeg/image_state.h"

namespace tessary {

enum class ScanKind { sequential, dc_first, dc_refine, ac_first, ac_refine };

// One component of the current scan, with what the block walk needs.
struct ScanSlot {
    int component = 0;  // index into image.components
    int h_sampling = 1;
    int v_sampling = 1;
    int block_columns = 0;
    int block_count = 0;  // entries of each plane
    int image_block_columns = 0;
    int image_block_rows = 0;
    std::int16_t* planes[64] = {};
    // Given by the decoder of a progressive frame, where band windows alone
    // write positions 1 .. 63: per image block row, bit g once a window wrote
    // group g (positions 8g .. 8g + 7) there. The groups of other rows hold
    // zeros and are not read: a page read before it is written maps the
    // shared zero page, and writing it then flushes the TLB of every core
    // that runs a thread of the process. Null: every group is read.
    std::uint8_t* written_groups = nullptr;
};

struct ScanLayout {
    ScanKind kind = ScanKind::sequential;
    bool interleaved = false;
    int mcu_columns = 0;  // of the frame
    int mcu_count = 0;
    int slot_count = 0;
    ScanSlot slots[MAX_COMPONENTS];
};

// The kind the decoder and the encoder give a scan: every scan of a sequential
// frame; in a progressive one, a scan of several components or of the DC
// position alone codes DC values, any other AC values; Ah > 0 refines.
inline ScanKind scan_kind_of(int coding_mode, int scan_component_count, int se, int ah) {
    if (coding_mode != 2) return ScanKind::sequential;
    const bool refine = ah > 0;
    if (scan_component_count > 1 || se == 0) return refine ? ScanKind::dc_refine : ScanKind::dc_first;
    return refine ? ScanKind::ac_refine : ScanKind::ac_first;
}

// Fills `layout` from the current scan of `image`, checking that the scan
// fits the frame (1 to 4 known components, consistent grids and planes,
// spectral band inside the block). @return false when it does not.
bool prepare_scan_layout(ImageState& image, ScanLayout& layout);

// Which Huffman tables a scan of this kind codes with (a DC refinement, none).
inline bool uses_dc_table(ScanKind kind) { return kind == ScanKind::sequential || kind == ScanKind::dc_first; }
inline bool uses_ac_table(ScanKind kind) {
    return kind == ScanKind::sequential || kind == ScanKind::ac_first || kind == ScanKind::ac_refine;
}

// @return true when the image defined every table the scan codes with, so
// neither direction ever codes with a table it never saw.
bool scan_tables_present(const ImageState& image, const ScanLayout& layout);

enum class WalkStatus { interval_end, scan_end, error };

// Where a scan's walk stands; carried across restart intervals.
struct ScanCursor {
    int mcu = 0;  // interleaved scans
    int row = 0;  // scans with one component: image block row and column
    int column = 0;
    int position = 0;  // last visited MCU (interleaved) or block index, for messages
};

// Visits the blocks of one restart interval (the whole scan when
// restart_interval is 0): visit(slot, b) returns false to stop with an error.
// Interleaved scans code every block of each MCU, padding included; scans with
// one component visit its image blocks only and count blocks, not MCUs.
template <class Visit>
TESSARY_INLINE_BODY WalkStatus walk_interval(const ScanLayout& layout, ScanCursor& cursor,
                                             int restart_interval, Visit& visit) {
    int count = restart_interval;
    if (layout.interleaved) {
        const int mcu_columns = layout.mcu_columns;
        for (;;) {
            const int mcu_row = cursor.mcu / mcu_columns;
            const int mcu_column = cursor.mcu % mcu_columns;
            cursor.position = cursor.mcu;
            for (int s = 0; s < layout.slot_count; ++s) {
                const ScanSlot& slot = layout.slots[s];
                int b = mcu_row * slot.v_sampling * slot.block_columns + mcu_column * slot.h_sampling;
                for (int y = 0; y < slot.v_sampling; ++y, b += slot.block_columns)
                    for (int x = 0; x < slot.h_sampling; ++x)
                        if (!visit(slot, b + x)) return WalkStatus::error;
            }
            if (++cursor.mcu >= layout.mcu_count) return WalkStatus::scan_end;
            if (restart_interval > 0 && --count == 0) return WalkStatus::interval_end;
        }
    }
    const ScanSlot& slot = layout.slots[0];
    for (;;) {
        const int b = cursor.row * slot.block_columns + cursor.column;
        cursor.position = b;
        if (!visit(slot, b)) return WalkStatus::error;
        if (++cursor.column == slot.image_block_columns) {
            cursor.column = 0;
            if (++cursor.row == slot.image_block_rows) return WalkStatus::scan_end;
        }
        if (restart_interval > 0 && --count == 0) return WalkStatus::interval_end;
    }
}

// The positions of a band that hold a value of magnitude above `limit`, for
// the blocks of the stretch the walk is in: an image block row of a scan with
// one component, the blocks of an MCU row (padding included) of an
// interleaved one. They are made from the planes when the walk enters the
// stretch, reading each plane of the band straight along it rather than 64
// planes for every block; a scan visits each block once, so the masks of the
// blocks ahead stay true while the walk changes the ones behind it.
// Bit k: position k, first <= k <= last.
class RowMasks {
public:
    // `all_zero`: every value is known to be 0 (no scan coded the
    // component yet), so the planes need not be read.
    RowMasks(const ScanSlot& slot, bool interleaved, int first, int last, int limit, bool all_zero = false)
        : slot_(slot), first_(first), last_(last), limit_(limit),
          rows_(interleaved ? slot.v_sampling : 1),
          length_(interleaved ? slot.v_sampling * slot.block_columns : slot.image_block_columns),
          all_zero_(all_zero),
          masks_(all_zero ? 0 : static_cast<std::size_t>(length_)) {}

    // @return the mask of block b, one the walk visits.
    std::uint64_t of(int b) {
        if (all_zero_) return 0;
        if (static_cast<unsigned>(b - start_) >= static_cast<unsigned>(loaded_)) load(b);
        return masks_[static_cast<std::size_t>(b - start_)];
    }

private:
    void load(int b);

    const ScanSlot& slot_;
    int first_, last_, limit_;
    int rows_;    // block rows of a stretch
    int length_;  // blocks of a stretch
    bool all_zero_;
    int start_ = 0;
    int loaded_ = 0;
    std::vector<std::uint64_t> masks_;
};

// The band of a scan with one component, block by block, for the image block
// row the walk is in: each block's 64 coefficients side by side (zigzag
// order; the positions of the band's groups of eight are copied, the others
// are not), with RowMasks' mask of its values above `limit`. A refinement
// touches nearly every position of a block, which in the planes are 64 far
// apart places; the row is copied in and, when the window writes, back out as
// the walk moves on, in tiles that stream along the planes.
class BandWindow {
public:
    struct Block {
        std::int16_t* values;  // 64 coefficients
        std::uint64_t mask;
    };

    // `writes`: the walk changes coefficients, which go back to the planes
    // when it leaves a row and on store(). `band_is_zero`: no scan has coded
    // first..last yet, so they need not be read.
    BandWindow(const ScanSlot& slot, int first, int last, int limit, bool writes, bool band_is_zero = false);

    // @return block b, one the walk visits.
    Block block(int b) {
        if (static_cast<unsigned>(b - start_) >= static_cast<unsigned>(loaded_)) load(b);
        const auto i = static_cast<std::size_t>(b - start_);
        return {values_.data() + 64 * i, masks_[i]};
    }

    // A writing window's user tells which positions of the row it changed
    // (more may be told); only their groups of eight go back.
    void wrote(std::uint64_t positions) { written_ |= positions; }

    // Writes the row in the window back to the planes (a writing window).
    void store();

private:
    void load(int b);

    const ScanSlot& slot_;
    int first_, last_, limit_;
    bool writes_;
    bool band_is_zero_;
    int start_ = 0;
    int loaded_ = 0;
    std::uint64_t written_ = 0;  // positions changed in the row
    std::vector<std::int16_t> values_;
    std::vector<std::uint64_t> masks_;
};

// What a scan's coder reads the planes through: the row masks of each
// component of a sequential scan (positions 1 .. 63 that hold a value), or
// the band window of an AC scan, with BandWindow's `limit`, `writes` and
// `band_is_zero`. The coder keeps pointers to them, given by attach().
// `zero_components`: bit c set when every value of component c is known to
// be 0 at positions 1 .. 63 (the row masks' RowMasks::all_zero).
struct ScanViews {
    std::vector<RowMasks> masks;
    std::optional<BandWindow> band;

    ScanViews(const ScanLayout& layout, int ss, int se, int limit, bool writes, bool band_is_zero = false,
              unsigned zero_components = 0) {
        masks.reserve(MAX_COMPONENTS);  // no reallocation moves them
        if (layout.kind == ScanKind::sequential)
            for (int i = 0; i < layout.slot_count; ++i)
                masks.emplace_back(layout.slots[i], layout.interleaved, 1, 63, 0,
                                   ((zero_components >> layout.slots[i].component) & 1) != 0);
        if (layout.kind == ScanKind::ac_first || layout.kind == ScanKind::ac_refine)
            band.emplace(layout.slots[0], ss, se, limit, writes, band_is_zero);
    }
    void attach(RowMasks* (&component_masks)[MAX_COMPONENTS], BandWindow*& band_window) {
        for (std::size_t i = 0; i < masks.size(); ++i) component_masks[i] = &masks[i];
        band_window = band ? &*band : nullptr;
    }
};

namespace detail {

// Entry [v][n]: the position of the set bit of byte v with n set bits below it.
struct ByteSelect {
    std::uint8_t position[256][8] = {};
    constexpr ByteSelect() {
        for (int v = 0; v < 256; ++v)
            for (int bit = 0, n = 0; bit < 8; ++bit)
                if (v >> bit & 1) position[v][n++] = static_cast<std::uint8_t>(bit);
    }
};
inline constexpr ByteSelect BYTE_SELECT{};

}  // namespace detail

// 16-bit two's complement wrap of an int.
inline std::int16_t wrap16(std::int32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}

// value * 2^shift wrapped to 16 bits, without shifting a negative number.
inline std::int16_t shift_left16(std::int32_t value, int shift) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) << shift));
}

// True when value * 2^shift fits a 16-bit coefficient.
inline bool shift_fits16(std::int32_t value, int shift) {
    const std::int64_t shifted = static_cast<std::int64_t>(value) * (std::int64_t{1} << shift);
    return shifted >= INT16_MIN && shifted <= INT16_MAX;
}

}  // namespace tessary
