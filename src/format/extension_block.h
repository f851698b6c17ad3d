// The extension block of the TSY container: a plain block before the version
// code, written only for a JPEG whose entropy-coded data depends on facts the
// coefficients do not tell (see docs/tsy_format.md). Files without it are
// exactly the files of the format without it.
#pragma once
#include <cstdint>

#include "common/failure_report.h"
#include "jpeg/image_state.h"
#include "streams/reader.h"
#include "streams/writer.h"

namespace tessary {

// The code byte that starts the block; a program that does not know it
// meets a code below 20 and asks for a newer version.
constexpr std::uint8_t EXTENSION_BLOCK_CODE = 1;

// Bits of the block's flag byte.
constexpr std::uint8_t EXTENSION_REFINEMENT_LIMIT = 0x01;  // a 4-byte limit follows
constexpr std::uint8_t EXTENSION_STANDARD_TABLES = 0x02;   // no DHT: the typical tables
constexpr std::uint8_t EXTENSION_PADDING_BYTE = 0x04;      // aligned intervals get a byte of padding
constexpr std::uint8_t EXTENSION_WIDE_DC = 0x08;           // a 2-byte DC bound follows
constexpr std::uint8_t EXTENSION_ZERO_RUNS = 0x10;         // runs of sixteen zeros before the end of block
constexpr std::uint8_t EXTENSION_RUN_CAP = 0x20;           // a 2-byte longest end-of-band run follows
constexpr std::uint8_t EXTENSION_SCAN_END_PAD = 0x40;      // scans end with the other pad bit
constexpr std::uint8_t EXTENSION_MORE_FLAGS = 0x80;        // a second flag byte follows
// Bits of the second flag byte (flags 8, 9, ...), whose fields follow those
// of the first.
constexpr std::uint8_t EXTENSION_SCAN_LIMITS = 0x01;    // a limit per refinement scan follows
constexpr std::uint8_t EXTENSION_BETWEEN_SCANS = 0x02;  // bytes between scans follow

// @return true when the image needs the block.
bool needs_extension_block(const ImageState& image);

// Writes the block (code byte included) when the image needs it, else nothing.
void write_extension_block(const ImageState& image, Writer& out);

// Reads the rest of a block whose code byte was just read into `image`;
// a later block replaces what an earlier one set. @return false (report set)
// when the input ends inside it or it carries flags this program does not know.
bool read_extension_block(ImageState& image, FailureReport& report, Reader& in);

}  // namespace tessary
