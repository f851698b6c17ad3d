#include "format/partitions.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

#include "format/partition_block.h"

namespace tessary {
namespace {

// A band codes every segment but the scan order, which is the picture's.
static_assert(SEGMENT_ENCODERS[0] == encode_scan_order && SEGMENT_DECODERS[0] == decode_scan_order,
              "the scan order comes first");
constexpr int FIRST_BAND_SEGMENT = 1;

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
    const auto take = [&](const auto& from, auto& to) {
        std::copy(from.begin() + first, from.begin() + first + count, to.begin());
    };
    for (int z = 0; z < 64; ++z) take(image.coefficients[c].planes[z], band.coefficients[c].planes[z]);
    take(image.nonzero_inner[c], band.nonzero_inner[c]);
    take(image.nonzero_row[c], band.nonzero_row[c]);
    take(image.nonzero_column[c], band.nonzero_column[c]);
    take(image.inner_max_x[c], band.inner_max_x[c]);
    take(image.inner_max_y[c], band.inner_max_y[c]);
}

// The decoded component's values into its rows of the picture.
void finish_band(const ImageState& band, int p, int n, int c, ImageState& image) {
    const std::size_t first =
        static_cast<std::size_t>(band_rows(image, c, p, n).first) * image.components[c].block_columns;
    const auto put = [&](const auto& from, auto& to) {
        std::copy(from.begin(), from.end(), to.begin() + first);
    };
    for (int z = 0; z < 64; ++z) put(band.coefficients[c].planes[z], image.coefficients[c].planes[z]);
    put(band.nonzero_inner[c], image.nonzero_inner[c]);
    put(band.nonzero_row[c], image.nonzero_row[c]);
    put(band.nonzero_column[c], image.nonzero_column[c]);
    put(band.inner_max_x[c], image.inner_max_x[c]);
    put(band.inner_max_y[c], image.inner_max_y[c]);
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
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    int failed_band = count;
    FailureReport failure;
    std::exception_ptr error;
    const auto run = [&](bool caller) {
        FailureReport own;
        own.threshold = report.threshold;
        while (!stop.load(std::memory_order_relaxed)) {
            const int p = next.fetch_add(1);
            if (p >= count) return;
            bool ok = false;
            std::exception_ptr thrown;
            try {
                ok = work(p, own);
            } catch (...) {
                thrown = std::current_exception();
            }
            if (!caller) ++probe.bands_off_caller;
            if (ok) continue;
            stop = true;
            std::lock_guard<std::mutex> lock(mutex);
            if (p < failed_band) {
                failed_band = p;
                failure = own;
                error = thrown;
            }
            return;
        }
    };
    const int wanted = std::min(threads, count) - (probe.caller_takes_none ? 0 : 1);
    std::vector<std::thread> workers;
    try {
        workers.reserve(static_cast<std::size_t>(std::max(wanted, 0)));
        for (int w = 0; w < wanted; ++w) workers.emplace_back(run, false);
    } catch (...) {
        // Fewer threads, or none: the calling thread takes what is left.
    }
    if (!probe.caller_takes_none || workers.empty()) run(true);
    for (std::thread& t : workers) t.join();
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
