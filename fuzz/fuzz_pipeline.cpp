#include "fuzz_pipeline.h"

#include <cstring>
#include <memory>

#include "format/container.h"
#include "jpeg/failure_report.h"
#include "jpeg/image_state.h"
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

bool frame_too_large() {
    return static_cast<long long>(tessary::image.image_width) * tessary::image.image_height > MAX_PIXELS;
}

}  // namespace fuzz
