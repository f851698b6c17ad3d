// Coding with a BinaryModel, for callers outside the coding loops.
#include "common/dispatch.h"
#include "coder/model_coding.h"

namespace tessary {

TESSARY_DISPATCH void ArithmeticEncoder::encode_bit(BinaryModel& m, int bit) {
    LocalEncoder local(*this);
    local.encode_bit(m, bit);
    local.save();
}

TESSARY_DISPATCH int ArithmeticDecoder::decode_bit(BinaryModel& m) {
    LocalDecoder local(*this);
    const int b = local.decode_bit(m);
    local.save();
    return b;
}

}  // namespace tessary
