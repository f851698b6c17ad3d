/*
 * Fixes the order in which the steps of a file run, as constant arrays handed out by file type.
 * Steps take no arguments and pass data on through shared state, so a step's place in its array
 * decides what it finds there. Each verification sequence runs the opposite direction on the
 * output just produced and ends with the comparison.
 */
#include "driver/step_sequences.h"

#include "analysis/dc_prediction.h"
#include "analysis/dct_tables.h"
#include "analysis/range_check.h"
#include "analysis/zero_distribution.h"
#include "driver/verification.h"
#include "format/container.h"
#include "jpeg/huffman_decoder.h"
#include "jpeg/huffman_encoder.h"
#include "jpeg/image_state.h"
#include "jpeg/jpeg_reader.h"
#include "jpeg/jpeg_writer.h"

namespace tessary {

namespace {

constexpr ProcessingStep COMPRESS_STEPS[] = {
    read_jpeg,           decode_jpeg_scans,           check_value_range, adapt_dct_tables,
    apply_dc_prediction, calculate_zero_distribution, compress_to_tsy,
};

// Mirrors compression: prediction is removed instead of applied, scans are encoded instead of
// decoded. adapt_dct_tables comes before the prediction step in both directions.
constexpr ProcessingStep DECOMPRESS_STEPS[] = {
    uncompress_from_tsy, adapt_dct_tables, remove_dc_prediction, encode_jpeg_scans, merge_jpeg,
};

// Repeats DECOMPRESS_STEPS in full, so a change there must be made here too. The swap comes before
// them because it turns the produced output into their input.
constexpr ProcessingStep VERIFY_COMPRESSED_STEPS[] = {
    reset_image_state, swap_io_streams,   uncompress_from_tsy, adapt_dct_tables,
    remove_dc_prediction, encode_jpeg_scans, merge_jpeg,       verify_output_stream,
};

constexpr ProcessingStep VERIFY_DECOMPRESSED_STEPS[] = {
    reset_image_state, swap_io_streams,     read_jpeg,
    decode_jpeg_scans, check_value_range,   adapt_dct_tables,
    apply_dc_prediction, calculate_zero_distribution, compress_to_tsy,
    verify_output_stream,
};

// These check lengths, not order or content: 2 + 5 + 1 = 8 and 2 + 7 + 1 = 10 for the
// verifications.
static_assert(sizeof(COMPRESS_STEPS) / sizeof(ProcessingStep) == 7, "seven compression steps");
static_assert(sizeof(DECOMPRESS_STEPS) / sizeof(ProcessingStep) == 5, "five decompression steps");
static_assert(sizeof(VERIFY_COMPRESSED_STEPS) / sizeof(ProcessingStep) == 8,
              "reset, swap, the decompression and the comparison");
static_assert(sizeof(VERIFY_DECOMPRESSED_STEPS) / sizeof(ProcessingStep) == 10,
              "reset, swap, the compression and the comparison");

// N is deduced from the array, so the count cannot drift from it. The pointer stays valid because
// the arrays have static storage.
template <std::size_t N>
constexpr StepSequence sequence_of(const ProcessingStep (&steps)[N]) {
    return {steps, N};
}

}  // namespace

StepSequence forward_steps(int type) {
    if (type == FILE_TYPE_JPEG) return sequence_of(COMPRESS_STEPS);
    if (type == FILE_TYPE_TSY) return sequence_of(DECOMPRESS_STEPS);
    return {nullptr, 0};
}

// Takes the type of the original input, not of the produced file: a JPEG gets the sequence that
// decompresses.
StepSequence verification_steps(int type) {
    if (type == FILE_TYPE_JPEG) return sequence_of(VERIFY_COMPRESSED_STEPS);
    if (type == FILE_TYPE_TSY) return sequence_of(VERIFY_DECOMPRESSED_STEPS);
    return {nullptr, 0};
}

}  // namespace tessary
