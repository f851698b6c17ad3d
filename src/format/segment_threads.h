// The coefficient segments of all components, in coding order, modelled on
// up to `threads` threads at once. Every segment starts with fresh models
// and its encoder only reads the image, so what a segment will code can be
// worked out ahead on any thread; the calling thread codes it into the body
// in the file's order. The bytes are those of one thread.
#pragma once

#include "coder/arithmetic_coder.h"
#include "format/segments.h"

namespace tessary {

// @return false (failure report set) when a segment cannot be coded.
bool encode_segments(const SegmentParts& parts, ArithmeticEncoder& coder, int threads);

}  // namespace tessary
