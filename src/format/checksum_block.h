// The checksum block of the TSY container: a plain block before the version
// code with the length and CRC-32C of the JPEG the file restores to (see
// docs/tsy_format.md), written only on request. Decompression checks the
// JPEG it assembled against it whenever a file carries one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/checksum_state.h"
#include "common/failure_report.h"
#include "streams/reader.h"
#include "streams/writer.h"

namespace tessary {

// The code byte that starts the block; a program that does not know it
// meets a code below 20 and asks for a newer version.
constexpr std::uint8_t CHECKSUM_BLOCK_CODE = 2;
constexpr std::size_t CHECKSUM_BLOCK_SIZE = 13;  // code, 8-byte length, 4-byte CRC

// Writes the block (code byte included) when checksum.write is set, with
// the values of the JPEG that decompressing the file will give: all of
// `input`, without its meta-information under `discard_meta`.
// @return false (report set) when there is no input to take them from.
bool write_checksum_block(ChecksumState& checksum, FailureReport& report, const Reader* input,
                          bool discard_meta, Writer& out);

// Reads the rest of a block whose code byte was just read into `checksum`;
// a later block replaces an earlier one. @return false (report set) when
// the input ends inside it.
bool read_checksum_block(ChecksumState& checksum, FailureReport& report, Reader& in);

// Checks a restored JPEG against the block of the file it came from (true
// when the file has none) and keeps its values in `checksum`.
// @return false (report set) on a mismatch while checksum.enforced.
bool check_restored_jpeg(ChecksumState& checksum, FailureReport& report, const std::uint8_t* jpeg,
                         std::size_t size);

// For a file accepted with warnings that does not come back byte for byte:
// the block in `tsy`, written with this state, gets the values of what the
// last merge restored, so that the file decompresses as it was accepted.
void restamp_checksum_block(const ChecksumState& checksum, std::vector<std::uint8_t>& tsy);

}  // namespace tessary
