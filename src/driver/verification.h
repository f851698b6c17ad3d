// Proof of a result by the reverse run: the produced output becomes the
// input, the reconstruction is collected in memory and compared with the
// file's original input.
#pragma once

namespace tessary {

// Step "Swapping input/output streams": the input reader moves (rewound) to
// compare_reader, a MemoryReader over the produced output becomes
// input_reader (past its two identifying bytes), an empty MemoryWriter becomes
// output_writer. A file's real writer is closed here; a standard-output writer
// is kept in held_output_writer until the file's outcome is known.
// @return false when the produced output cannot be read back.
bool swap_io_streams();

// Step "Verifying output stream". @return true when the reconstruction in
// output_writer equals every byte of compare_reader.
bool verify_output_stream();

}  // namespace tessary
