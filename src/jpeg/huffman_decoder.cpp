// Not built yet: every entry point ends the file with a fatal error.
#include "jpeg/huffman_decoder.h"
#include "jpeg/failure_report.h"

namespace tessary {
bool decode_jpeg_scans() { return fail("step \"Decompressing JPEG image data\" is not built yet"); }
}  // namespace tessary
