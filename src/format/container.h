// The TSY container: magic "TY", optional settings blocks, version byte 25,
// then one arithmetic-coded body (header, side data, six segments per
// component, trailing data).
#pragma once
#include <cstdint>
#include <vector>

#include "coder/arithmetic_coder.h"

namespace tessary {

// Set by the -d switch: APPn, COM and other non-essential segments are dropped.
extern bool discard_meta_flag;

// Step "Compressing data to TSY".
bool compress_to_tsy();
// Step "Uncompressing data from TSY" (input_reader is just past "TY").
bool uncompress_from_tsy();

void encode_bytes(ArithmeticEncoder& coder, const std::uint8_t* data, int length);
std::vector<std::uint8_t> decode_bytes(ArithmeticDecoder& coder);
void encode_flag(ArithmeticEncoder& coder, int bit);
int decode_flag(ArithmeticDecoder& coder);

// Rewrite image.header_data in place; the length does not change.
void compact_header();
// @return false (failure report set) when the header is damaged.
bool restore_header();
// Keeps only SOF0/1/2, DHT, SOS, DQT and DRI segments.
// @return false (failure report set) when the header is damaged.
bool discard_meta_info();

}  // namespace tessary
