#include "jpeg/scan_walk.h"

#include <algorithm>

#include "common/dispatch.h"

#if defined(__SSE2__) && !defined(TESSARY_PORTABLE)
#include <emmintrin.h>
#endif

namespace tessary {

namespace {

ScanKind scan_kind(const ImageState& image) {
    return scan_kind_of(image.coding_mode, image.scan_component_count, image.scan_se, image.scan_ah);
}

bool band_is_valid(const ImageState& image) {
    return image.scan_ss >= 0 && image.scan_ss <= image.scan_se && image.scan_se <= 63 &&
           image.scan_al >= 0 && image.scan_al <= 15 && image.scan_ah >= 0;
}

// The component's grid must be the one frame setup derives from the MCUs,
// with planes of that size, so no block index can leave them.
bool fill_slot(ImageState& image, int component, ScanSlot& slot) {
    if (component < 0 || component >= image.component_count) return false;
    const ComponentInfo& info = image.components[component];
    if (info.h_sampling < 1 || info.v_sampling < 1) return false;
    const std::int64_t columns = std::int64_t{info.h_sampling} * image.mcu_columns;
    const std::int64_t rows = std::int64_t{info.v_sampling} * image.mcu_rows;
    if (columns != info.block_columns || rows != info.block_rows || columns * rows != info.block_count)
        return false;
    if (info.image_block_columns < 1 || info.image_block_columns > info.block_columns ||
        info.image_block_rows < 1 || info.image_block_rows > info.block_rows)
        return false;
    CoefficientStore& store = image.coefficients[component];
    for (int z = 0; z < 64; ++z) {
        if (store.planes[z].size() != static_cast<std::size_t>(info.block_count)) return false;
        slot.planes[z] = store.planes[z].data();
    }
    slot.component = component;
    slot.h_sampling = info.h_sampling;
    slot.v_sampling = info.v_sampling;
    slot.block_columns = info.block_columns;
    slot.block_count = info.block_count;
    slot.image_block_columns = info.image_block_columns;
    slot.image_block_rows = info.image_block_rows;
    return true;
}

}  // namespace

bool prepare_scan_layout(ImageState& image, ScanLayout& layout) {
    const int count = image.scan_component_count;
    if (count < 1 || count > MAX_COMPONENTS || count > image.component_count) return false;
    if (image.coding_mode != 1 && image.coding_mode != 2) return false;
    if (!band_is_valid(image)) return false;
    if (image.mcu_columns < 1 || image.mcu_rows < 1 ||
        std::int64_t{image.mcu_columns} * image.mcu_rows != image.mcu_count)
        return false;
    layout.kind = scan_kind(image);
    layout.interleaved = count > 1;
    layout.mcu_columns = image.mcu_columns;
    layout.mcu_count = image.mcu_count;
    layout.slot_count = count;
    for (int i = 0; i < count; ++i)
        if (!fill_slot(image, image.scan_components[i], layout.slots[i])) return false;
    return true;
}

namespace {

bool table_present(const ImageState& image, int table_class, int number) {
    return number >= 0 && number < 4 && image.huffman_table_present[table_class][number];
}

}  // namespace

bool scan_tables_present(const ImageState& image, const ScanLayout& layout) {
    for (int i = 0; i < layout.slot_count; ++i) {
        const ComponentInfo& info = image.components[layout.slots[i].component];
        if (uses_dc_table(layout.kind) && !table_present(image, 0, info.dc_table)) return false;
        if (uses_ac_table(layout.kind) && !table_present(image, 1, info.ac_table)) return false;
    }
    return true;
}

namespace {

constexpr int MASK_CHUNK = 256;
constexpr std::int16_t NO_VALUES[MASK_CHUNK] = {};  // stands in for positions outside the band

// masks[i] |= the bits of one group of eight positions, read from the eight
// planes p (each from element 0) for n blocks. One pass per group over the
// masks; the loop runs along the planes, which the compiler vectorizes, and
// 16-bit arithmetic is exact: the magnitudes above the limit are the values
// that leave [0, 2 * limit] when the limit is added.
inline void add_group(const std::int16_t* const p[8], int n, std::uint16_t bias, std::uint16_t range, int group,
                      std::uint64_t* __restrict masks) {
    for (int i = 0; i < n; ++i) {
        std::uint16_t bits = 0;  // 16-bit lanes like the values, no widening before the end
        for (int j = 0; j < 8; ++j) {
            const auto moved = static_cast<std::uint16_t>(static_cast<std::uint16_t>(p[j][i]) + bias);
            bits = static_cast<std::uint16_t>(bits | (moved > range ? 1u : 0u) << j);
        }
        masks[i] |= std::uint64_t{bits} << (8 * group);
    }
}

// Bit k of masks[i]: |planes[k][from + i]| > limit, for first <= k <= last
// in the groups of eight whose bit is set in `groups` (0 elsewhere).
TESSARY_DISPATCH void fill_masks(std::int16_t* const* planes, int from, int count, int first, int last,
                                 int limit, std::uint64_t* masks, unsigned groups = 0xFF) {
    const auto bias = static_cast<std::uint16_t>(limit);
    const auto range = static_cast<std::uint16_t>(2 * limit);
    for (int i = 0; i < count; ++i) masks[i] = 0;
    for (int start = 0; start < count; start += MASK_CHUNK) {
        const int n = count - start < MASK_CHUNK ? count - start : MASK_CHUNK;
        for (int group = first >> 3; group <= last >> 3; ++group) {
            if ((groups >> group & 1) == 0) continue;
            const std::int16_t* p[8];
            for (int j = 0; j < 8; ++j) {
                const int k = 8 * group + j;
                p[j] = k >= first && k <= last ? planes[k] + from + start : NO_VALUES;
            }
            add_group(p, n, bias, range, group, masks + start);
        }
    }
}

}  // namespace

void RowMasks::load(int b) {
    start_ = b - b % (rows_ * slot_.block_columns);
    loaded_ = length_;
    fill_masks(slot_.planes, start_, loaded_, first_, last_, limit_, masks_.data());
}

namespace {

// Copies between the planes and rows of 64 coefficients per block: positions
// 8 * group .. 8 * group + 7 of the n blocks from `from` on. Tiles of eight
// blocks by eight positions, so that each step reads or writes eight planes
// along their length.
#if defined(__SSE2__) && !defined(TESSARY_PORTABLE)
// Rows a[0..7] of eight 16-bit values become their columns.
TESSARY_INLINE_BODY void transpose8(__m128i a[8]) {
    __m128i b[8], c[8];
    for (int i = 0; i < 4; ++i) {
        b[i] = _mm_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
        b[i + 4] = _mm_unpackhi_epi16(a[2 * i], a[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
        for (int h = 0; h < 2; ++h) {
            c[4 * h + i] = _mm_unpacklo_epi32(b[4 * h + 2 * i], b[4 * h + 2 * i + 1]);
            c[4 * h + i + 2] = _mm_unpackhi_epi32(b[4 * h + 2 * i], b[4 * h + 2 * i + 1]);
        }
    }
    // c[2q] holds columns 2q, 2q + 1 of rows 0..3, c[2q + 1] the same of rows 4..7.
    for (int q = 0; q < 4; ++q) {
        a[2 * q] = _mm_unpacklo_epi64(c[2 * q], c[2 * q + 1]);
        a[2 * q + 1] = _mm_unpackhi_epi64(c[2 * q], c[2 * q + 1]);
    }
}
#endif

TESSARY_DISPATCH void copy_group_to_rows(std::int16_t* const* planes, int from, int n, int group,
                                         std::int16_t* rows) {
    const int k0 = 8 * group;
    int i = 0;
#if defined(__SSE2__) && !defined(TESSARY_PORTABLE)
    for (; i + 8 <= n; i += 8) {
        __m128i a[8];
        for (int j = 0; j < 8; ++j)
            a[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[k0 + j] + from + i));
        transpose8(a);
        for (int x = 0; x < 8; ++x)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + 64 * (i + x) + k0), a[x]);
    }
#endif
    for (; i < n; ++i)
        for (int j = 0; j < 8; ++j) rows[64 * i + k0 + j] = planes[k0 + j][from + i];
}

TESSARY_DISPATCH void copy_group_to_planes(const std::int16_t* rows, int from, int n, int group,
                                           std::int16_t* const* planes) {
    const int k0 = 8 * group;
    int i = 0;
#if defined(__SSE2__) && !defined(TESSARY_PORTABLE)
    for (; i + 8 <= n; i += 8) {
        __m128i a[8];
        for (int x = 0; x < 8; ++x)
            a[x] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + 64 * (i + x) + k0));
        transpose8(a);
        for (int j = 0; j < 8; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[k0 + j] + from + i), a[j]);
    }
#endif
    for (; i < n; ++i)
        for (int j = 0; j < 8; ++j) planes[k0 + j][from + i] = rows[64 * i + k0 + j];
}

}  // namespace

BandWindow::BandWindow(const ScanSlot& slot, int first, int last, int limit, bool writes, bool band_is_zero)
    : slot_(slot), first_(first), last_(last), limit_(limit), writes_(writes), band_is_zero_(band_is_zero),
      values_(static_cast<std::size_t>(slot.image_block_columns) * 64),
      masks_(static_cast<std::size_t>(slot.image_block_columns)) {}

// Groups of eight positions are read only where the row needs them: a
// reading window where some block has a value above the limit (the coders
// look at no other), a writing one also where the band shares the group with
// other positions; a writing one's other groups hold zeros.
void BandWindow::load(int b) {
    store();
    start_ = b - b % slot_.block_columns;
    loaded_ = slot_.image_block_columns;
    written_ = 0;
    std::uint64_t in_row = 0;  // positions above the limit in some block
    // Position 0 is the DC scans' to write: a band that holds it (only a
    // damaged file has one) reads every group.
    const unsigned written = slot_.written_groups == nullptr || first_ == 0
                                 ? 0xFF
                                 : slot_.written_groups[start_ / slot_.block_columns];
    if (band_is_zero_) {
        std::fill(masks_.begin(), masks_.end(), std::uint64_t{0});
    } else {
        fill_masks(slot_.planes, start_, loaded_, first_, last_, limit_, masks_.data(), written);
        for (int i = 0; i < loaded_; ++i) in_row |= masks_[static_cast<std::size_t>(i)];
    }
    for (int group = first_ >> 3; group <= last_ >> 3; ++group) {
        const bool shared = 8 * group < first_ || 8 * group + 7 > last_;
        const bool zeros = (written >> group & 1) == 0;
        if (!zeros && ((in_row >> (8 * group) & 0xFF) != 0 || (writes_ && shared))) {
            copy_group_to_rows(slot_.planes, start_, loaded_, group, values_.data());
        } else if (writes_) {
            for (int i = 0; i < loaded_; ++i)
                std::fill_n(values_.data() + 64 * i + 8 * group, 8, std::int16_t{0});
            // Position 0 of a group never written holds what the DC scans wrote.
            if (group == 0 && zeros)
                for (int i = 0; i < loaded_; ++i)
                    values_[64 * static_cast<std::size_t>(i)] = slot_.planes[0][start_ + i];
        }
    }
}

void BandWindow::store() {
    if (!writes_ || loaded_ == 0) return;
    for (int group = first_ >> 3; group <= last_ >> 3; ++group) {
        if ((written_ >> (8 * group) & 0xFF) == 0) continue;
        copy_group_to_planes(values_.data(), start_, loaded_, group, slot_.planes);
        if (slot_.written_groups != nullptr)
            slot_.written_groups[start_ / slot_.block_columns] |= static_cast<std::uint8_t>(1u << group);
    }
}

}  // namespace tessary
