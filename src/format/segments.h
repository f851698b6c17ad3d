// The six coefficient segments coded for each component, in this order.
// Each encoder and its decoder make the same model calls in the same order.
// Decoders return false (with the failure report set) when the coder turns
// corrupt, so damaged input never drives them past its real data.
#pragma once
#include <new>

#include "coder/arithmetic_coder.h"
#include "jpeg/failure_report.h"

namespace tessary {

// Message of a TSY body that cannot be decoded.
constexpr const char* CORRUPT_TSY_DATA = "compressed data is corrupt or truncated";

// Runs one segment's coding; an allocation that fails inside it (working
// arrays, model nodes) ends the segment with "out of memory error".
template <class Coding>
bool reporting_out_of_memory(Coding&& coding) {
    try {
        return coding();
    } catch (const std::bad_alloc&) {
        return fail("%s", OUT_OF_MEMORY);
    }
}

bool encode_scan_order(ArithmeticEncoder& coder, int component);
bool decode_scan_order(ArithmeticDecoder& coder, int component);

bool encode_inner_counts(ArithmeticEncoder& coder, int component);
bool decode_inner_counts(ArithmeticDecoder& coder, int component);

bool encode_inner_coefficients(ArithmeticEncoder& coder, int component);
bool decode_inner_coefficients(ArithmeticDecoder& coder, int component);

bool encode_edge_counts(ArithmeticEncoder& coder, int component);
bool decode_edge_counts(ArithmeticDecoder& coder, int component);

bool encode_edge_coefficients(ArithmeticEncoder& coder, int component);
bool decode_edge_coefficients(ArithmeticDecoder& coder, int component);

bool encode_dc(ArithmeticEncoder& coder, int component);
bool decode_dc(ArithmeticDecoder& coder, int component);

}  // namespace tessary
