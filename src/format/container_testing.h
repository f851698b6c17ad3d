// The byte-string and flag coding of the TSY body, for the unit tests that
// build or take apart a body by hand. The library codes with them only in
// format/container.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "coder/arithmetic_coder.h"

namespace tessary {

// A byte string and the symbol that ends it, in a fresh model for each string.
void encode_bytes(ArithmeticEncoder& coder, const std::uint8_t* data, std::size_t length);
std::vector<std::uint8_t> decode_bytes(ArithmeticDecoder& coder);
// One bit, in a fresh model.
void encode_flag(ArithmeticEncoder& coder, int bit);
int decode_flag(ArithmeticDecoder& coder);

}  // namespace tessary
