// What a public Context holds: the codec context of its calls.
#pragma once
#include "core/codec_context.h"
#include "tessary/tessary.h"

namespace tessary {

struct Context::State {
    CodecContext ctx;
};

}  // namespace tessary
