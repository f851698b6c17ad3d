// What the fuzz targets demand of the library, through its public interface.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tessary/tessary.h"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// Largest frame, in pixels, that a target decodes: the rest of a bigger one
// only costs time.
constexpr std::uint64_t MAX_PIXELS = 1 << 20;

// The options of every fuzz call: the frame limit above, otherwise defaults.
tessary::Options fuzz_options();

// Counts the allocations from here on against the per-input budget
// (allocation_cap.cpp).
void start_allocation_budget();

// Compresses `jpeg` (a whole file, SOI included; with a checksum block when
// its length is odd). When it compresses without a warning, decompresses the
// result and aborts unless it gives back exactly `jpeg`. When it compresses
// only with warnings tolerated, the result must still decompress, and to the
// same bytes unless the library says it does not.
// The checks stay on in release builds.
void check_round_trip(const Bytes& jpeg);

}  // namespace fuzz
