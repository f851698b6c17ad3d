// Small hand-built image states for the coefficient analysis tests.
#pragma once
#include <array>
#include <cstdint>

#include "codec/codec_context.h"
#include "hand_image.h"

namespace analysis_test {

using hand_image::add_component;
using hand_image::coefficient;
using hand_image::flat_quant;
using hand_image::QuantTable;
using hand_image::start_image;
using tessary::CodecContext;

}  // namespace analysis_test
