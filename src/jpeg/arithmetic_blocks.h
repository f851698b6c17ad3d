// The blocks of an arithmetic-coded scan, for both directions: a Coder with
// encoding true reads the coefficient planes, one with encoding false fills
// them. The walk and the restart intervals are scan_walk.h's.
#pragma once
#include <cstdint>

#include "common/bit_length.h"
#include "jpeg/arithmetic_statistics.h"
#include "jpeg/scan_walk.h"

namespace tessary {

template <class Coder>
class ArithmeticScan {
public:
    ArithmeticScan(Coder& coder, const ImageState& image, const ScanLayout& layout)
        : coder_(coder),
          image_(image),
          layout_(layout),
          ss_(image.scan_ss),
          se_(image.scan_se),
          al_(image.scan_al) {}

    // AC bands are coded through a window, as the Huffman coders do: the 64
    // planes of a block lie far apart. The encoder also reads sequential
    // blocks' positions through row masks. Views for the encoder come with
    // the point transform's limit, for the decoder with 0 and writing.
    void attach(ScanViews& views) { views.attach(masks_, band_); }

    // Writes a decoding window's last row back to the planes.
    void finish() {
        if (band_) band_->store();
    }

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
    static int end_of(std::uint64_t mask, int first) { return mask ? 64 - leading_zeros(mask) : first; }

    bool ac_sequential(const ScanSlot& slot, int b) {
        std::int16_t* const* planes = slot.planes;
        std::uint64_t mask = 0;  // the positions with a value (encoding)
        if (Coder::encoding) mask = masks_[&slot - layout_.slots]->of(b);
        const int t = info(slot).ac_table;
        return code_ac_values(
            coder_, bins_.ac[t], image_.conditioning.ac_kx[t], 1, 63, end_of(mask, 1),
            [planes, b, mask](int k) { return (mask >> k & 1) ? planes[k][b] : 0; },
            [planes, b](int k, int v) { planes[k][b] = static_cast<std::int16_t>(v); });
    }

    bool ac_first(const ScanSlot& slot, int b) {
        const int al = al_;
        const int t = info(slot).ac_table;
        const BandWindow::Block block = band_->block(b);
        std::int16_t* const values = block.values;
        const std::uint64_t mask = block.mask;
        if (!Coder::encoding) band_->wrote(band_mask());
        return code_ac_values(
            coder_, bins_.ac[t], image_.conditioning.ac_kx[t], ss_, se_, end_of(mask, ss_),
            [values, mask, al](int k) { return (mask >> k & 1) ? shifted(values[k], al) : 0; },
            [values, al](int k, int v) { values[k] = shift_left16(v, al); });
    }

    // Positions ss..se as a mask.
    std::uint64_t band_mask() const {
        return (se_ == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (se_ + 1)) - 1) &
               (~std::uint64_t{0} << ss_);
    }

    // T.81 G.1.3.3: positions with a value from earlier scans get a
    // correction bit, the others may become 1 or -1; the end of block is a
    // decision only after the last earlier value. The window's mask holds
    // the positions with a value at al when encoding (limit 2^al - 1), the
    // earlier values when decoding (limit 0, read before the block changes).
    bool ac_refine(const ScanSlot& slot, int b) {
        const int al = al_;
        const BandWindow::Block block = band_->block(b);
        std::int16_t* const values = block.values;
        const std::uint64_t mask = block.mask;
        if (!Coder::encoding) band_->wrote(band_mask());
        // Only the mask's positions are read: the window holds no others.
        auto value_at = [values, mask](int k) { return (mask >> k & 1) ? int{values[k]} : 0; };
        // Earlier values: |v| >= 2^(al + 1) when encoding.
        auto earlier = [&value_at, mask, al](int k) {
            return Coder::encoding ? (magnitude(value_at(k)) >> (al + 1)) != 0 : (mask >> k & 1) != 0;
        };
        const int end = end_of(Coder::encoding ? mask : 0, ss_);  // after the last value at al (encoding)
        int earlier_end = ss_;                                    // after the last earlier value
        if (Coder::encoding) {
            for (int k = end - 1; k >= ss_; --k)
                if (earlier(k)) {
                    earlier_end = k + 1;
                    break;
                }
        } else {
            earlier_end = end_of(mask, ss_);
        }
        std::uint8_t* const bins = bins_.ac[info(slot).ac_table];
        for (int k = ss_; k <= se_; ++k) {
            std::uint8_t* se = bins + 3 * (k - 1);
            if (k >= earlier_end && coder_.bit(se[0], k >= end)) return true;  // end of block
            for (;;) {
                const int value = value_at(k);
                if (earlier(k)) {
                    if (coder_.bit(se[2], (magnitude(value) >> al) & 1) && !Coder::encoding)
                        values[k] = wrap16(value + (value >= 0 ? shift_left16(1, al) : shift_left16(-1, al)));
                    break;
                }
                if (coder_.bit(se[1], (magnitude(value) >> al) != 0)) {
                    const int sign = coder_.fixed_bit(value < 0);
                    if (!Coder::encoding) values[k] = shift_left16(sign ? -1 : 1, al);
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
