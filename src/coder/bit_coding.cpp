// Coding with a BinaryModel.
#include "coder/arithmetic_coder.h"
#include "coder/binary_model.h"
#include "coder/dispatch.h"

namespace tessary {

TESSARY_DISPATCH void ArithmeticEncoder::encode_bit(BinaryModel& m, int bit) {
    BinaryModel::Counts& n = m.coding_counts();
    const int b = bit != 0;
    const std::uint32_t c0 = n.count[0];
    const std::uint32_t t = c0 + n.count[1];
    if (log_ != nullptr) {
        log_->add(b ? c0 : 0, b ? t : c0, t);
        BinaryModel::update(n, b);
        return;
    }
    const std::uint32_t step = coder_detail::divide_by_small(range_, t);  // t is 2 .. 510
    const std::uint32_t split = step * c0;
    const std::uint32_t ones = 0u - static_cast<std::uint32_t>(b);
    low_ += split & ones;
    range_ = split ^ ((split ^ (step * t - split)) & ones);
    renormalise();
    BinaryModel::update(n, b);
}

TESSARY_DISPATCH int ArithmeticDecoder::decode_bit(BinaryModel& m) {
    BinaryModel::Counts& n = m.coding_counts();
    const std::uint32_t c0 = n.count[0];
    const std::uint32_t t = c0 + n.count[1];
    const std::uint32_t step = coder_detail::divide_by_small(range_, t);  // t is 2 .. 510
    if (offset_ >= step * t) {  // no stream from the encoder leads here
        corrupt_ = true;
        offset_ = step * t - 1;
    }
    const std::uint32_t split = step * c0;
    const int b = offset_ >= split;
    // Without a branch: the bit is as unpredictable as the data.
    const std::uint32_t ones = 0u - static_cast<std::uint32_t>(b);
    const std::uint32_t below = split & ones;
    offset_ -= below;
    low_ += below;
    range_ = split ^ ((split ^ (step * t - split)) & ones);
    renormalise();
    BinaryModel::update(n, b);
    return b;
}

}  // namespace tessary
