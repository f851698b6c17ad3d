// Not built yet: every entry point ends the file with a fatal error.
#include "jpeg/huffman_encoder.h"
#include "jpeg/failure_report.h"

namespace tessary {
bool encode_jpeg_scans() { return fail("step \"Recompressing JPEG image data\" is not built yet"); }
}  // namespace tessary
