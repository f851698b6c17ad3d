// The six coefficient segments coded for each component, in this order.
// Each encoder and its decoder are one body (see segment_coding.h), so they
// make the same model calls in the same order. Encoders only read the image:
// the same state always codes to the same bytes. Decoders return false (with
// the failure report set) when the coder turns corrupt, so damaged input never
// drives them past its real data.
#pragma once
#include <new>

#include "coder/arithmetic_coder.h"
#include "common/failure_report.h"
#include "jpeg/codec_settings.h"
#include "jpeg/image_state.h"

namespace tessary {

// What a segment coder works on: the image (read by encoders, filled by
// decoders), the settings it is coded with and the report a coder fails on.
// Passed as one reference: the hot coders take no more arguments than before.
struct SegmentParts {
    ImageState& image;
    const CodecSettings& settings;
    FailureReport& report;
};

// Fails with the corrupt-data message.
inline bool corrupt_data(FailureReport& report) { return fail<Message::corrupt_tsy_data>(report); }

bool encode_scan_order(const SegmentParts& parts, ArithmeticEncoder& coder, int component);
bool decode_scan_order(const SegmentParts& parts, ArithmeticDecoder& coder, int component);

bool encode_inner_counts(const SegmentParts& parts, ArithmeticEncoder& coder, int component);
bool decode_inner_counts(const SegmentParts& parts, ArithmeticDecoder& coder, int component);

bool encode_inner_coefficients(const SegmentParts& parts, ArithmeticEncoder& coder, int component);
bool decode_inner_coefficients(const SegmentParts& parts, ArithmeticDecoder& coder, int component);

bool encode_edge_counts(const SegmentParts& parts, ArithmeticEncoder& coder, int component);
bool decode_edge_counts(const SegmentParts& parts, ArithmeticDecoder& coder, int component);

bool encode_edge_coefficients(const SegmentParts& parts, ArithmeticEncoder& coder, int component);
bool decode_edge_coefficients(const SegmentParts& parts, ArithmeticDecoder& coder, int component);

bool encode_dc(const SegmentParts& parts, ArithmeticEncoder& coder, int component);
bool decode_dc(const SegmentParts& parts, ArithmeticDecoder& coder, int component);

using SegmentEncoder = bool (*)(const SegmentParts&, ArithmeticEncoder&, int);
using SegmentDecoder = bool (*)(const SegmentParts&, ArithmeticDecoder&, int);

// The six segments of a component, in coding order.
constexpr SegmentEncoder SEGMENT_ENCODERS[] = {
    encode_scan_order, encode_inner_counts, encode_inner_coefficients,
    encode_edge_counts, encode_edge_coefficients, encode_dc,
};
constexpr SegmentDecoder SEGMENT_DECODERS[] = {
    decode_scan_order, decode_inner_counts, decode_inner_coefficients,
    decode_edge_counts, decode_edge_coefficients, decode_dc,
};
static_assert(sizeof(SEGMENT_ENCODERS) == sizeof(SEGMENT_DECODERS), "segments mirror each other");
constexpr int SEGMENTS_PER_COMPONENT = sizeof(SEGMENT_ENCODERS) / sizeof(SEGMENT_ENCODERS[0]);

}  // namespace tessary
