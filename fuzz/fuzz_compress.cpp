// Arbitrary bytes after SOI through the compression steps. A file that
// compresses without any warning must decompress to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "analysis/dc_prediction.h"
#include "analysis/dct_tables.h"
#include "analysis/range_check.h"
#include "analysis/zero_distribution.h"
#include "format/container.h"
#include "fuzz_pipeline.h"
#include "jpeg/failure_report.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/jpeg_reader.h"
#include "jpeg/jpeg_writer.h"

namespace {

// Not an assert: it must hold in release builds too.
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "round trip broken: %s (%s)\n", what, tessary::error_message);
    std::abort();
}

void check_round_trip(const fuzz::Bytes& jpeg, const fuzz::Bytes& tsy) {
    using namespace tessary;
    fuzz::start_file(tsy);
    require(fuzz::run_steps({uncompress_from_tsy, adapt_dct_tables, remove_dc_prediction,
                             encode_jpeg_scans, merge_jpeg}),
            "decompressing the result failed");
    const fuzz::Bytes restored = fuzz::output_bytes();
    if (restored != jpeg) {
        std::size_t at = 0;
        while (at < restored.size() && at < jpeg.size() && restored[at] == jpeg[at]) ++at;
        std::fprintf(stderr, "restored %zu bytes for %zu, first difference at %zu\n",
                     restored.size(), jpeg.size(), at);
        require(false, "restored JPEG differs");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessary;
    fuzz::Bytes jpeg{0xFF, 0xD8};
    jpeg.insert(jpeg.end(), data, data + size);
    fuzz::start_file(jpeg);
    if (fuzz::run_steps({read_jpeg}) && !fuzz::frame_too_large() &&
        fuzz::run_steps({decode_jpeg_scans, check_value_range, adapt_dct_tables, apply_dc_prediction,
                         calculate_zero_distribution, compress_to_tsy})) {
        const fuzz::Bytes tsy = fuzz::output_bytes();
        fuzz::end_file();
        check_round_trip(jpeg, tsy);
    }
    fuzz::end_file();
    return 0;
}
