/*
 * Runs one step at a time and turns a false result or a caught exception into the failure state of
 * the current file. run_step calls the step through call_step, then settles error_level and
 * failed_step, which the steps and this runner share. Once the file has failed, further run_step
 * calls do nothing, so a caller can go through a whole sequence without checking after each step.
 */
#include "driver/step_runner.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "analysis/dc_prediction.h"
#include "analysis/dct_tables.h"
#include "analysis/range_check.h"
#include "analysis/zero_distribution.h"
#include "driver/clock.h"
#include "driver/file_type.h"
#include "driver/verification.h"
#include "format/container.h"
#include "jpeg/failure_report.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/image_state.h"
#include "jpeg/jpeg_reader.h"
#include "jpeg/jpeg_writer.h"

namespace tessary {

namespace {

struct StepEntry {
    ProcessingStep step;
    const char* name;
};

// Looked up by function address, so the order of the rows is free. The names also appear in
// failure messages, not just in the level 2 lines.
constexpr StepEntry STEP_NAMES[] = {
    {determine_file_type, "Determining filetype"},
    {read_jpeg, "Reading header & image data"},
    {merge_jpeg, "Merging header & image data"},
    {decode_jpeg_scans, "Decompressing JPEG image data"},
    {encode_jpeg_scans, "Recompressing JPEG image data"},
    {adapt_dct_tables, "Adapting DCT precalc. tables"},
    {apply_dc_prediction, "Applying prediction to DC"},
    {remove_dc_prediction, "Removing prediction from DC"},
    {check_value_range, "Checking values range"},
    {calculate_zero_distribution, "Calculating zero dist lists"},
    {compress_to_tsy, "Compressing data to TSY"},
    {uncompress_from_tsy, "Uncompressing data from TSY"},
    {swap_io_streams, "Swapping input/output streams"},
    {verify_output_stream, "Verifying output stream"},
    {reset_image_state, "Resetting program"},
};
// Checks the number of rows only: a new step needs its row here and a higher count.
static_assert(sizeof(STEP_NAMES) / sizeof(STEP_NAMES[0]) == 15, "every step has a name");

constexpr int NAME_COLUMN_WIDTH = 32;  // name, its blank and the filler
constexpr int PROGRESS_CELLS = 36;
constexpr const char* PROGRESS_FILLED = "\xE2\x96\xA0";  // U+25A0 in UTF-8

// Runs the step; an exception that escapes it becomes its fatal error.
bool call_step(ProcessingStep step) {
    // bad_alloc derives from std::exception, so its handler has to come first to give the
    // out-of-memory text.
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return fail_with_text(OUT_OF_MEMORY);
    } catch (const std::exception& e) {
        return fail_with_text(e.what());
    }
}

void print_step_line_start(ProcessingStep step) {
    const char* name = step_name(step);
    std::fprintf(message_stream, "\n%s ", name);
    const int length = static_cast<int>(std::strlen(name));
    // "Applying prediction to DC" has 25 characters; with its blank that is 26, and six fillers
    // bring it to 32.
    for (int i = length + 1; i < NAME_COLUMN_WIDTH; ++i) std::fputc(' ', message_stream);
}

}  // namespace

const char* step_name(ProcessingStep step) {
    if (step == nullptr) return "unknown action";
    for (const StepEntry& entry : STEP_NAMES)
        if (entry.step == step) return entry.name;
    return "Function description missing!";
}

void run_step(ProcessingStep step) {
    if (file_failed()) return;
    // Read once, so the start and the end of the line are printed together or not at all.
    const bool show = verbosity_level == 2;
    if (show) print_step_line_start(step);
    const std::int64_t start = clock_ms();
    const bool ok = call_step(step);
    const std::int64_t end = clock_ms();
    // A step can succeed and still leave a warning. The first such step keeps the blame, as later
    // successful steps find failed_step already set.
    if (error_level > 0 && failed_step == nullptr) failed_step = step;
    if (ok) {
        const int ms = elapsed_ms(start, end);
        if (show) std::fprintf(message_stream, "%6ims", ms < 0 ? -1 : ms);
    } else {
        // A false result always fails the file, even from a step that forgot
        // to raise the level.
        if (error_level < 2) fail("step \"%s\" failed", step_name(step));
        // Replaces an earlier step that only warned: the step that ended the file takes the blame.
        failed_step = step;
        if (show) std::fprintf(message_stream, "%8s", "ERROR");
    }
}

void draw_progress(int done, int total) {
    // Half a cell rounds up: 5 of 8 files is (180 + 4) / 8 = 23 cells for an exact 22.5. A total
    // of 0 draws an empty bar.
    const int filled = total > 0 ? (PROGRESS_CELLS * done + total / 2) / total : 0;
    std::fputc('[', message_stream);
    for (int i = 0; i < PROGRESS_CELLS; ++i) std::fputs(i < filled ? PROGRESS_FILLED : " ", message_stream);
    std::fputc(']', message_stream);
}

}  // namespace tessary
