/*
 * Takes the file at current_file through its steps, sharing global state with them. The type step
 * comes first because its result selects the forward and verification sequences. Clean-up then
 * resets the image state, releases the streams and removes a failed output, before the figures are
 * computed and the result printed.
 */
#include "driver/pipeline.h"

#include <cstdint>
#include <cstdio>

#include "driver/clock.h"
#include "driver/driver_state.h"
#include "driver/file_report.h"
#include "driver/file_type.h"
#include "driver/step_runner.h"
#include "driver/step_sequences.h"
#include "jpeg/failure_report.h"
#include "jpeg/image_state.h"
#include "streams/file_streams.h"
#include "streams/stream_slots.h"

namespace tessary {

namespace {

void start_file() {
    // These globals outlast a file, so the previous outcome and sizes are cleared first.
    failed_step = nullptr;
    error_level = 0;
    image.jpeg_size = 0;
    image.compressed_size = 0;
    // Tested before the entry is overwritten; from then on only stdin_mode tells that the input is
    // standard input.
    stdin_mode = file_names[current_file] == "-";
    if (stdin_mode) file_names[current_file] = "STDIN";
}

void run_sequence(const StepSequence& sequence) {
    for (std::size_t i = 0; i < sequence.count; ++i) run_step(sequence.steps[i]);
}

// A failed file's result must not reach standard output.
void discard_if_stream_writer(Writer* writer) {
    // The cast gives null both for a null writer and for one of another kind, so neither needs its
    // own test.
    if (auto* stream = dynamic_cast<StreamWriter*>(writer)) stream->discard();
}

// Destroys the streams; destroying a writer completes its output.
void release_streams() {
    // Must come before the resets below, since destroying a writer would complete the failed
    // output.
    if (stdin_mode && file_failed()) {
        discard_if_stream_writer(output_writer.get());
        discard_if_stream_writer(held_output_writer.get());
    }
    input_reader.reset();
    output_writer.reset();
    compare_reader.reset();
    held_output_writer.reset();
}

void remove_failed_output() {
    if (stdin_mode || !file_failed()) return;
    // The output is the opposite type to the input; with an unknown type there is none to remove.
    const std::string* output = file_type == FILE_TYPE_JPEG ? &tsy_file_name
                                : file_type == FILE_TYPE_TSY ? &jpeg_file_name
                                                             : nullptr;
    if (output == nullptr || output->empty()) return;
    // Opening for reading shows whether the output exists before it is removed.
    if (std::FILE* file = std::fopen(output->c_str(), "rb")) {
        std::fclose(file);
        std::remove(output->c_str());
    }
}

}  // namespace

void run_file_pipeline() {
    start_file();
    print_file_header();
    run_step(determine_file_type);
    print_file_action();
    std::fflush(message_stream);
    const std::int64_t start = clock_ms();
    run_sequence(forward_steps(file_type));
    if (verify_files > 0) run_sequence(verification_steps(file_type));
    reset_image_state();
    // Comes before the removal, so that no writer is still open on the file being deleted.
    release_streams();
    remove_failed_output();
    const FileFigures figures = compute_file_figures(elapsed_ms(start, clock_ms()));
    print_file_result(figures);
}

}  // namespace tessary
