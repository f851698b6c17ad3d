// The blocks of an arithmetic-coded scan, for both directions: a Coder with
// encoding true reads the coefficient planes, one with encoding false fills
// them. The walk and the restart intervals are scan_walk.h's.
#pragma once
#include <cstdint>

#include "jpeg/arithmetic_statistics.h"
#include "jpeg/scan_walk.h"

namespace tessary {

template <class Coder>
class ArithmeticScan {
public:
    ArithmeticScan(Coder& coder, const ImageState& image, const ScanLayout& layout)
        : coder_(coder), image_(image), layout_(layout), ss_(image.scan_ss), se_(image.scan_se),
          al_(image.scan_al) {}

    // The encoder reads sequential blocks' positions through row masks and
    // AC bands through a window (made with the point transform's limit), as
    // the Huffman encoder does: the 64 planes of a block lie far apart. Only
    // the positions of a mask are read; the window holds no others.
    void attach(ScanViews& views) { views.attach(masks_, band_); }

    // T.81 codes AC positions from 1 on; a band with the DC position is no AC scan.
    bool valid() const { return !is_ac(layout_.kind) || ss_ >= 1; }

    // Every interval starts with fresh statistics and predictions.
    void start_interval() {
        bins_.reset();
        for (int c = 0; c < MAX_COMPONENTS; ++c) {
            predictor_[c] = 0;
            dc_context_[c] = 0;
        }
    }

    // @return false on data that decodes to no valid block (or, encoding, on
    // a value no category holds).
    bool block(const ScanSlot& slot, int b) {
        switch (layout_.kind) {
        case ScanKind::sequential:
            return dc_difference(slot, b, 0) && ac_sequential(slot, b);
        case ScanKind::dc_first:
            return dc_difference(slot, b, al_);
        case ScanKind::dc_refine:
            return dc_refine(slot, b);
        case ScanKind::ac_first:
            return ac_first(slot, b);
        case ScanKind::ac_refine:
            return ac_refine(slot, b);
        }
        return false;
    }

private:
    static bool is_ac(ScanKind kind) { return kind == ScanKind::ac_first || kind == ScanKind::ac_refine; }
    static int magnitude(int v) { return v < 0 ? -v : v; }
    // The point transform of AC values: the magnitude shifted, the sign kept.
    static int shifted(int v, int al) { return v < 0 ? -(-v >> al) : v >> al; }

    const ComponentInfo& info(const ScanSlot& slot) const { return image_.components[slot.component]; }

    // DC values after the point transform by `al` (an arithmetic shift), as
    // differences from the last one of the component.
    bool dc_difference(const ScanSlot& slot, int b, int al) {
        const int t = info(slot).dc_table;
        std::int16_t& predictor = predictor_[slot.component];
        std::int16_t& value = slot.planes[0][b];
        int difference = 0;
        if (Coder::encoding) {
            const int v = value >= 0 ? value >> al : ~(~value >> al);
            difference = wrap16(v - predictor);
            predictor = wrap16(v);
        }
        if (!code_dc_difference(coder_, bins_.dc[t], dc_context_[slot.component], image_.conditioning, t,
                                difference))
            return false;
        if (!Coder::encoding) {
            predictor = wrap16(predictor + difference);
            value = shift_left16(predictor, al);
        }
        return true;
    }

    bool dc_refine(const ScanSlot& slot, int b) {
        std::int16_t& value = slot.planes[0][b];
        const int bit = coder_.fixed_bit((static_cast<std::uint16_t>(value) >> al_) & 1);
        if (!Coder::encoding && bit) value = wrap16(value + shift_left16(1, al_));
        return true;
    }

    // After the last position of `mask`, or `first` when it is empty.
    static int end_of(std::uint64_t mask, int first) { return mask ? 64 - __builtin_clzll(mask) : first; }

    bool ac_sequential(const ScanSlot& slot, int b) {
        std::int16_t* const* planes = slot.planes;
        const std::uint64_t mask = Coder::encoding ? masks_[&slot - layout_.slots]->of(b) : 0;
        const int t = info(slot).ac_table;
        return code_ac_values(
            coder_, bins_.ac[t], image_.conditioning.ac_kx[t], 1, 63, end_of(mask, 1),
            [planes, b, mask](int k) { return (mask >> k & 1) ? planes[k][b] : 0; },
            [planes, b](int k, int v) { planes[k][b] = static_cast<std::int16_t>(v); });
    }

    bool ac_first(const ScanSlot& slot, int b) {
        std::int16_t* const* planes = slot.planes;
        const int al = al_;
        const int t = info(slot).ac_table;
        if (Coder::encoding) {
            const BandWindow::Block block = band_->block(b);
            const std::int16_t* values = block.values;
            return code_ac_values(
                coder_, bins_.ac[t], image_.conditioning.ac_kx[t], ss_, se_, end_of(block.mask, ss_),
                [values, mask = block.mask, al](int k) { return (mask >> k & 1) ? shifted(values[k], al) : 0; },
                [](int, int) {});
        }
        return code_ac_values(
            coder_, bins_.ac[t], image_.conditioning.ac_kx[t], ss_, se_, ss_, [](int) { return 0; },
            [planes, b, al](int k, int v) { planes[k][b] = shift_left16(v, al); });
    }

    // T.81 G.1.3.3: positions with a value from earlier scans get a
    // correction bit, the others may become 1 or -1; the end of block is a
    // decision only after the last earlier value.
    bool ac_refine(const ScanSlot& slot, int b) {
        const int al = al_;
        // The encoder reads the band's values from the window, the decoder
        // changes the planes.
        BandWindow::Block block{nullptr, 0};
        if (Coder::encoding) block = band_->block(b);
        std::int16_t* const* planes = slot.planes;
        auto at = [&block, planes, b](int k) -> int {
            if (!Coder::encoding) return planes[k][b];
            return (block.mask >> k & 1) ? block.values[k] : 0;  // below 2^al elsewhere
        };
        // Earlier values: |v| >= 2^(al + 1) when encoding, any non-zero value
        // before this scan's when decoding.
        auto earlier = [&at, al](int k) {
            const int v = at(k);
            return Coder::encoding ? (magnitude(v) >> (al + 1)) != 0 : v != 0;
        };
        const int end = end_of(block.mask, ss_);  // after the last position with a value at al (encoding)
        int earlier_end = ss_;  // after the last earlier value
        for (int k = Coder::encoding ? end - 1 : se_; k >= ss_; --k)
            if (earlier(k)) {
                earlier_end = k + 1;
                break;
            }
        std::uint8_t* const bins = bins_.ac[info(slot).ac_table];
        for (int k = ss_; k <= se_; ++k) {
            std::uint8_t* se = bins + 3 * (k - 1);
            if (k >= earlier_end && coder_.bit(se[0], k >= end)) return true;  // end of block
            for (;;) {
                const int value = at(k);
                if (earlier(k)) {
                    if (coder_.bit(se[2], (magnitude(value) >> al) & 1) && !Coder::encoding)
                        planes[k][b] = wrap16(value + (value >= 0 ? shift_left16(1, al) : shift_left16(-1, al)));
                    break;
                }
                if (coder_.bit(se[1], (magnitude(value) >> al) != 0)) {
                    const int sign = coder_.fixed_bit(value < 0);
                    if (!Coder::encoding) planes[k][b] = shift_left16(sign ? -1 : 1, al);
                    break;
                }
                if (++k > se_) return false;
                se += 3;
            }
        }
        return true;
    }

    Coder& coder_;
    const ImageState& image_;
    const ScanLayout& layout_;
    int ss_, se_, al_;
    ArithmeticBins bins_;
    std::int16_t predictor_[MAX_COMPONENTS] = {};
    int dc_context_[MAX_COMPONENTS] = {};
    RowMasks* masks_[MAX_COMPONENTS] = {};
    BandWindow* band_ = nullptr;
};

}  // namespace tessary
