/*
 * Holds the step sequences for compressing, decompressing and checking a result, and runs them one
 * step at a time. A caller picks a sequence by file type and gives it to run_steps, which stops at
 * the first step that fails. The steps pass data to each other through the CodecContext alone, so
 * their order in the tables matters. Failures, exceptions included, are collected in ctx.report,
 * and the caller's failed_step tells where things went wrong.
 */
#include "codec/pipeline.h"

#include <chrono>
#include <exception>
#include <new>
#include <stdexcept>

#include "codec/jpeg_steps.h"
#include "codec/verification.h"
#include "codec/tsy_steps.h"

namespace tessary {

namespace {

// The DCT tables are adapted before the DC prediction that uses them, and the zero distribution is
// calculated after the prediction has changed the coefficients.
constexpr ProcessingStep COMPRESS_STEPS[] = {
    read_jpeg,           decode_jpeg_scans,           check_value_range, adapt_dct_tables,
    apply_dc_prediction, calculate_zero_distribution, compress_to_tsy,
};

constexpr ProcessingStep DECOMPRESS_STEPS[] = {
    uncompress_from_tsy, adapt_dct_tables, remove_dc_prediction, encode_jpeg_scans, merge_jpeg,
};

// Starts by emptying the image, so that the reverse run has to rebuild it from the new TSY data
// instead of finding the original still in place. The swap then makes that output the input of the
// steps that follow.
constexpr ProcessingStep VERIFY_COMPRESSED_STEPS[] = {
    reset_image_state,    swap_io_streams,   uncompress_from_tsy, adapt_dct_tables,
    remove_dc_prediction, encode_jpeg_scans, merge_jpeg,          verify_output_stream,
};

// The same check in the other direction: the restored JPEG is compressed again and the outcome
// compared.
constexpr ProcessingStep VERIFY_DECOMPRESSED_STEPS[] = {
    reset_image_state,   swap_io_streams,   read_jpeg,
    decode_jpeg_scans,   check_value_range, adapt_dct_tables,
    apply_dc_prediction, calculate_zero_distribution, compress_to_tsy,
    verify_output_stream,
};

// Run after a compression that succeeded only with warnings tolerated, so a
// file that cannot come back is never accepted.
constexpr ProcessingStep RESTORABILITY_STEPS[] = {
    reset_image_state,    swap_io_streams,   uncompress_from_tsy, adapt_dct_tables,
    remove_dc_prediction, encode_jpeg_scans, merge_jpeg,          check_restorability,
};

struct StepEntry {
    ProcessingStep step;
    const char* name;
};

// Display names; "Determining filetype" belongs to the caller that opens files.
constexpr StepEntry STEP_NAMES[] = {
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
    {check_restorability, "Checking restorability"},
    {reset_image_state, "Resetting program"},
    // What inspecting a file runs instead of the first step of its direction.
    {read_jpeg_headers, "Reading header & image data"},
    {read_tsy_headers, "Uncompressing data from TSY"},
};

template <std::size_t N>
constexpr StepSequence sequence_of(const ProcessingStep (&steps)[N]) {
    // N is deduced from the array, so a sequence's count follows its table when steps are added or
    // removed. The pointer stays valid because the tables have static storage.
    return {steps, N};
}

// The one place where exceptions end: one that escapes a step becomes its
// fatal error. Allocations that fail, or sizes no vector can take, are "out
// of memory error" wherever they happen.
bool call_step(CodecContext& ctx, ProcessingStep step) {
    // The two allocation cases must be caught before std::exception, their base class, or they
    // would be reported by their exception text instead of as out of memory.
    try {
        return step(ctx);
    } catch (const std::bad_alloc&) {
        return fail<Message::out_of_memory>(ctx);
    } catch (const std::length_error&) {
        return fail<Message::out_of_memory>(ctx);
    } catch (const std::exception& e) {
        return fail<Message::exception_text>(ctx, e.what());
    }
}

// Whole milliseconds, rounded toward zero: a step of 1.9 ms is reported as 1.
int elapsed_ms(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());
}

}  // namespace

StepSequence compress_steps() { return sequence_of(COMPRESS_STEPS); }
StepSequence decompress_steps() { return sequence_of(DECOMPRESS_STEPS); }

// An unknown type gives an empty sequence, which run_steps completes successfully without doing
// anything.
StepSequence forward_steps(FileType type) {
    if (type == FileType::jpeg) return compress_steps();
    if (type == FileType::tsy) return decompress_steps();
    return {nullptr, 0};
}

StepSequence verification_steps(FileType type) {
    if (type == FileType::jpeg) return sequence_of(VERIFY_COMPRESSED_STEPS);
    if (type == FileType::tsy) return sequence_of(VERIFY_DECOMPRESSED_STEPS);
    return {nullptr, 0};
}

StepSequence restorability_steps() { return sequence_of(RESTORABILITY_STEPS); }

// Finds the name by comparing function addresses, so a new step needs its own entry in STEP_NAMES
// or it is shown with the fallback text.
const char* step_name(ProcessingStep step) {
    if (step == nullptr) return message_text(Message::unknown_step);
    for (const StepEntry& entry : STEP_NAMES)
        if (entry.step == step) return entry.name;
    return "Function description missing!";
}

// Does nothing, not even tell the observer, when the report has already failed. Otherwise the
// observer gets a started and a finished call for the step, also when it fails.
bool run_step(CodecContext& ctx, ProcessingStep step, StepObserver* observer, ProcessingStep* failed_step) {
    if (ctx.report.failed()) return false;
    const char* name = step_name(step);
    if (observer) observer->step_started(name);
    // A steady clock, so a change of the system time cannot make the duration negative.
    const auto start = std::chrono::steady_clock::now();
    const bool ok = call_step(ctx, step);
    const auto end = std::chrono::steady_clock::now();
    // Keeps the first step that raised the level, even if only to a warning. A later step that
    // returns false replaces it below: a warning from check_value_range followed by a failure in
    // compress_to_tsy names compress_to_tsy.
    if (ctx.report.level > Level::none && failed_step && *failed_step == nullptr) *failed_step = step;
    if (!ok) {
        // A false result always fails the file, even from a step that forgot
        // to raise the level.
        if (ctx.report.level < Level::fatal) fail<Message::step_failed>(ctx, name);
        if (failed_step) *failed_step = step;
    }
    if (observer) observer->step_finished(name, ok, elapsed_ms(start, end));
    // A step can return true and still have raised a warning, which ends the run when warnings are
    // not tolerated.
    return ok && !ctx.report.failed();
}

bool run_steps(CodecContext& ctx, const ProcessingStep* steps, std::size_t count, StepObserver* observer,
               ProcessingStep* failed_step) {
    for (std::size_t i = 0; i < count; ++i)
        if (!run_step(ctx, steps[i], observer, failed_step)) return false;
    return true;
}

bool run_steps(CodecContext& ctx, StepSequence sequence, StepObserver* observer, ProcessingStep* failed_step) {
    return run_steps(ctx, sequence.steps, sequence.count, observer, failed_step);
}

}  // namespace tessary
