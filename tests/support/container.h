// In-process compression and decompression, through the public interface or
// step by step on memory streams, for the format tests.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec_context.h"

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

// tests/format/golden: small JPEGs with the exact TSY files this program makes.
std::string golden_dir();

struct CodecOptions {
    bool discard_meta = false;       // -d
    bool tolerate_warnings = false;  // -p
    bool fixed_settings = false;     // compress with the settings below instead of automatic ones
    std::array<std::uint8_t, 4> noise_threshold{};
    std::array<std::uint8_t, 4> segment_count{};
};

struct CodecResult {
    bool ok = false;     // the file succeeded: no failure, or only a tolerated warning
    int level = 0;       // report level after the run: 0 none, 1 warning, 2 fatal
    std::string message; // the report's message when level > 0
    Bytes output;        // the result; empty unless ok
};

// Compresses or decompresses `input`, whichever its first two bytes call for,
// through the public interface (tessary::process).
CodecResult run_codec(const Bytes& input, const CodecOptions& options = {});

// Prepares `ctx` for one file on memory streams: input past its two
// identifying bytes, an empty output, a fresh failure report, the options in
// force. The caller runs the steps (for instance through tessary::run_steps).
void start_in_memory(tessary::CodecContext& ctx, const Bytes& input, const CodecOptions& options = {});
// Reads the outcome after the steps, then resets the image state and drops
// the streams. The output is everything the output writer received.
CodecResult finish_in_memory(tessary::CodecContext& ctx);

// @return the index of the first difference, or -1 when both are equal
// (a shorter sequence differs at its end).
long first_difference(const Bytes& a, const Bytes& b);

// The JPEG's marker segments between SOI and EOI, in file order (each from
// its 0xFF; a SOS segment without its scan data), and the bytes after EOI.
struct JpegParts {
    std::vector<Bytes> segments;
    Bytes trailing;
};
JpegParts split_jpeg_segments(const Bytes& jpeg);

// The JPEG with every marker segment removed except SOF0/1/2, DHT, SOS, DQT
// and DRI; scan data and trailing bytes stay as they are.
Bytes strip_meta_segments(const Bytes& jpeg);

// "TY", version 25 and a body holding `header` (as compact_header leaves it),
// a pad bit and no restart counts; nothing after, which restore_header and
// inspect never get to need.
Bytes tsy_with_header(const Bytes& header);

}  // namespace test_support
