// Proof of a result by the reverse run: the produced output becomes the
// input, the reconstruction is collected in memory and compared with the
// file's original input.
#pragma once
#include "codec/codec_context.h"

namespace tessary {

// Step "Swapping input/output streams": the input reader moves (rewound) to
// compare_reader, the produced output is kept in held_output_writer and read
// back through input_reader (past its two identifying bytes), and an empty
// Writer becomes output_writer.
bool swap_io_streams(CodecContext& ctx);

// Step "Verifying output stream". @return true when the reconstruction in
// output_writer equals every byte of compare_reader (without its
// meta-information when a JPEG was compressed with discard_meta).
bool verify_output_stream(CodecContext& ctx);

// Step "Checking restorability": like the comparison, but a difference only
// clears ctx.byte_exact; for files accepted with warnings.
bool check_restorability(CodecContext& ctx);

}  // namespace tessary
