// Runs the library's processing steps on memory streams, the way the driver
// runs them on files, for the fuzz targets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace fuzz {

using Step = bool (*)();
using Bytes = std::vector<std::uint8_t>;

// Fresh failure report, default settings, empty image state; `input` becomes
// input_reader with its first two (identifying) bytes consumed, and an empty
// MemoryWriter becomes output_writer.
void start_file(const Bytes& input);

// Runs the steps in order until one fails or raises any level.
// @return true when all ran with error_level still 0.
bool run_steps(std::initializer_list<Step> steps);

// Everything written to output_writer so far.
Bytes output_bytes();

// Resets the image state and drops the streams.
void end_file();

// Counts the allocations from here on against the per-input budget
// (allocation_cap.cpp); start_file() calls it.
void start_allocation_budget();

// Compresses `jpeg` (a whole file, SOI included). When every step succeeds
// without a warning, decompresses the result and aborts unless it gives back
// exactly `jpeg`: the check stays on in release builds.
void check_round_trip(const Bytes& jpeg);

// Largest frame, in pixels, that a target decodes beyond its first step: the
// rest of a bigger one only costs time.
constexpr long long MAX_PIXELS = 1 << 20;
bool frame_too_large();

}  // namespace fuzz
