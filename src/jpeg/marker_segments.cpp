// Not built yet: every entry point ends the file with a fatal error.
#include "jpeg/marker_segments.h"
#include "jpeg/failure_report.h"

namespace tessary {

bool interpret_segment(std::uint8_t, int, const std::uint8_t*) { return fail("marker interpreter is not built yet"); }
bool setup_frame() { return fail("frame setup is not built yet"); }
bool build_huffman_table(const std::uint8_t*, const std::uint8_t*, HuffmanCodeTable&, HuffmanDecodeTree&) { return false; }
int apply_next_scan_header(std::size_t&) { fail("scan walk is not built yet"); return -1; }
}  // namespace tessary
