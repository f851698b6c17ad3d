#include "format/partitions.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include "common/task_threads.h"
#include "format/partition_block.h"

namespace tessary {
namespace {

// A band codes every segment but the scan order, which is the picture's.
static_assert(SEGMENT_ENCODERS[0] == encode_scan_order && SEGMENT_DECODERS[0] == decode_scan_order,
              "the scan order comes first");
constexpr int FIRST_BAND_SEGMENT = 1;

// fn(from, to) for each per-block array of component c that the segments
// code or read: its coefficient planes and its counts.
template <class Fn>
void for_each_block_array(const ImageState& from, ImageState& to, int c, Fn fn) {
    for (int z = 0; z < 64; ++z) fn(from.coefficients[c].planes[z], to.coefficients[c].planes[z]);
    fn(from.nonzero_inner[c], to.nonzero_inner[c]);
    fn(from.nonzero_row[c], to.nonzero_row[c]);
    fn(from.nonzero_column[c], to.nonzero_column[c]);
    fn(from.inner_max_x[c], to.inner_max_x[c]);
    fn(from.inner_max_y[c], to.inner_max_y[c]);
}

// Component c of band p of n as a picture of its own: its rows in the band,
// with what the segments read of the whole picture. `copy`: with the
// picture's values in those rows (to encode), else zeros (to decode into).
// One component at a time, so that a band in flight holds a copy of no more
// than its largest component.
void start_band(const ImageState& image, int p, int n, int c, bool copy, ImageState& band) {
    band.component_count = image.component_count;
    band.wide_dc = image.wide_dc;
    const BandRows rows = band_rows(image, c, p, n);
    ComponentInfo info = image.components[c];
    info.block_rows = rows.end - rows.first;
    info.block_count = info.block_rows * info.block_columns;
    band.components[c] = info;
    band.scan_order[c] = image.scan_order[c];
    band.allocate_blocks(c, static_cast<std::size_t>(info.block_count));
    if (!copy) return;
    const std::size_t first = static_cast<std::size_t>(rows.first) * info.block_columns;
    const std::size_t count = static_cast<std::size_t>(info.block_count);
    for_each_block_array(image, band, c, [&](const auto& from, auto& to) {
        std::copy(from.begin() + first, from.begin() + first + count, to.begin());
    });
}

// The decoded component's values into its rows of the picture.
void finish_band(const ImageState& band, int p, int n, int c, ImageState& image) {
    const std::size_t first =
        static_cast<std::size_t>(band_rows(image, c, p, n).first) * image.components[c].block_columns;
    for_each_block_array(band, image, c, [&](const auto& from, auto& to) {
        std::copy(from.begin(), from.end(), to.begin() + first);
    });
}

// A component without rows in the band codes nothing there: the many empty
// bands of a small picture cut finely cost no models.
bool empty_in_band(const ImageState& image, int p, int n, int c) {
    const BandRows rows = band_rows(image, c, p, n);
    return rows.end <= rows.first || image.components[c].block_columns <= 0;
}

bool encode_band(const SegmentParts& parts, int p, int n, FailureReport& report, ByteVector& stream) {
    ImageState band;
    const SegmentParts band_parts{band, parts.settings, report};
    Writer writer;
    {
        ArithmeticEncoder coder(writer);
        for (int c = 0; c < parts.image.component_count; ++c) {
            if (empty_in_band(parts.image, p, n, c)) continue;
            start_band(parts.image, p, n, c, true, band);
            for (int s = FIRST_BAND_SEGMENT; s < SEGMENTS_PER_COMPONENT; ++s)
                if (!SEGMENT_ENCODERS[s](band_parts, coder, c)) return false;
            band.allocate_blocks(c, 0);
        }
        coder.finish();
    }
    stream = writer.take_data();
    return true;
}

bool decode_band(const SegmentParts& parts, int p, int n, ByteSpan stream, FailureReport& report) {
    ImageState band;
    const SegmentParts band_parts{band, parts.settings, report};
    ArithmeticDecoder coder(stream.data, stream.size);
    for (int c = 0; c < parts.image.component_count; ++c) {
        if (empty_in_band(parts.image, p, n, c)) continue;
        start_band(parts.image, p, n, c, false, band);
        for (int s = FIRST_BAND_SEGMENT; s < SEGMENTS_PER_COMPONENT; ++s)
            if (!SEGMENT_DECODERS[s](band_parts, coder, c)) return false;
        // Rows of a stream found damaged later are written all the same:
        // the decompression fails, and its image is never written.
        finish_band(band, p, n, c, parts.image);
        band.allocate_blocks(c, 0);
    }
    // A stream must end as the encoder's termination ends it.
    if (!coder.finish()) return corrupt_data(report);
    return true;
}

// Runs work(p, report) for bands 0..count-1 on up to `threads` threads, the
// calling one among them. Once a band fails no other starts; the report
// gets the failure of the first failed band.
template <class Work>
bool for_each_band(int count, int threads, FailureReport& report, PartitionProbe& probe, Work work) {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    int failed_band = count;
    FailureReport failure;
    std::exception_ptr error;
    const auto band = [&](std::size_t index, bool on_caller) {
        if (stop.load(std::memory_order_relaxed)) return;
        const int p = static_cast<int>(index);
        FailureReport own;
        own.threshold = report.threshold;
        bool ok = false;
        std::exception_ptr thrown;
        try {
            ok = work(p, own);
        } catch (...) {
            thrown = std::current_exception();
        }
        if (!on_caller) ++probe.bands_off_caller;
        if (ok) return;
        stop = true;
        std::lock_guard<std::mutex> lock(mutex);
        if (p < failed_band) {
            failed_band = p;
            failure = own;
            error = thrown;
        }
    };
    run_tasks(static_cast<std::size_t>(count), threads, band, probe.caller_takes_none);
    if (error) std::rethrow_exception(error);
    if (failed_band == count) return true;
    if (!failure.failed()) return corrupt_data(report);
    report = failure;
    return false;
}

}  // namespace

bool encode_partitions(const SegmentParts& parts, int count, int threads, std::vector<ByteVector>& streams,
                       PartitionProbe& probe) {
    streams.assign(static_cast<std::size_t>(count), ByteVector());
    return for_each_band(count, threads, parts.report, probe, [&](int p, FailureReport& report) {
        return encode_band(parts, p, count, report, streams[static_cast<std::size_t>(p)]);
    });
}

bool encode_partitions(const SegmentParts& parts, int count, int threads, std::vector<ByteVector>& streams) {
    PartitionProbe probe;
    return encode_partitions(parts, count, threads, streams, probe);
}

bool decode_partitions(const SegmentParts& parts, const std::vector<ByteSpan>& streams, int threads,
                       PartitionProbe& probe) {
    const int count = static_cast<int>(streams.size());
    return for_each_band(count, threads, parts.report, probe, [&](int p, FailureReport& report) {
        return decode_band(parts, p, count, streams[static_cast<std::size_t>(p)], report);
    });
}

bool decode_partitions(const SegmentParts& parts, const std::vector<ByteSpan>& streams, int threads) {
    PartitionProbe probe;
    return decode_partitions(parts, streams, threads, probe);
}

}  // namespace tessary
