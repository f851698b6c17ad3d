// JPEGs without any DHT segment: Motion-JPEG frames and some camera snapshots
// leave the Huffman tables out and rely on the typical tables of T.81 Annex K,
// the luminance tables as number 0 and the chrominance tables as number 1.
#pragma once
#include <vector>

#include "jpeg/image_state.h"

namespace tessary {

// @return true when the header holds a DHT segment; the walk stops silently
// at a damaged segment, which the scan walk reports in its own words.
bool header_has_dht(const std::vector<std::uint8_t>& header);

// Defines tables 0 and 1 of both classes as the typical ones. A DHT applied
// later replaces them as usual.
void load_standard_huffman_tables(ImageState& image);

}  // namespace tessary
