#include "fuzz_pipeline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "analysis/dc_prediction.h"
#include "analysis/dct_tables.h"
#include "analysis/range_check.h"
#include "analysis/zero_distribution.h"
#include "format/container.h"
#include "jpeg/failure_report.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/image_state.h"
#include "jpeg/jpeg_reader.h"
#include "jpeg/jpeg_writer.h"
#include "streams/memory_streams.h"
#include "streams/stream_slots.h"

namespace fuzz {

void start_file(const Bytes& input) {
    using namespace tessary;
    start_allocation_budget();
    std::strcpy(error_message, "no errormessage specified");
    error_level = 0;
    error_threshold = 1;
    discard_meta_flag = false;
    auto_settings_flag = true;
    std::memset(segment_count, 10, sizeof segment_count);
    std::memset(noise_threshold, 6, sizeof noise_threshold);
    reset_image_state();
    input_reader = std::make_unique<MemoryReader>(input);
    input_reader->skip(2);
    set_output_writer(std::make_unique<MemoryWriter>());
    compare_reader.reset();
}

bool run_steps(std::initializer_list<Step> steps) {
    for (Step step : steps) {
        const bool ok = step();
        if (!ok || tessary::error_level > 0) return false;
    }
    return true;
}

Bytes output_bytes() { return tessary::output_writer->get_data(); }

void end_file() {
    tessary::reset_image_state();
    tessary::input_reader.reset();
    tessary::output_writer.reset();
    tessary::compare_reader.reset();
}

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "round trip broken: %s (%s)\n", what, tessary::error_message);
    std::abort();
}

}  // namespace

void check_round_trip(const Bytes& jpeg) {
    using namespace tessary;
    start_file(jpeg);
    const bool clean = run_steps({read_jpeg}) && !frame_too_large() &&
                       run_steps({decode_jpeg_scans, check_value_range, adapt_dct_tables, apply_dc_prediction,
                                  calculate_zero_distribution, compress_to_tsy});
    const Bytes tsy = clean ? output_bytes() : Bytes();
    end_file();
    if (!clean) return;

    start_file(tsy);
    require(run_steps({uncompress_from_tsy, adapt_dct_tables, remove_dc_prediction, encode_jpeg_scans, merge_jpeg}),
            "decompressing the result failed");
    const Bytes restored = output_bytes();
    end_file();
    if (restored != jpeg) {
        std::size_t at = 0;
        while (at < restored.size() && at < jpeg.size() && restored[at] == jpeg[at]) ++at;
        std::fprintf(stderr, "restored %zu bytes for %zu, first difference at %zu\n", restored.size(), jpeg.size(), at);
        require(false, "restored JPEG differs");
    }
}

bool frame_too_large() {
    return static_cast<long long>(tessary::image.image_width) * tessary::image.image_height > MAX_PIXELS;
}

}  // namespace fuzz
