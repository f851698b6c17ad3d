// Not built yet: every entry point ends the file with a fatal error.
#include "format/container.h"
#include "jpeg/failure_report.h"

namespace tessary {
bool discard_meta_flag = false;
bool compress_to_tsy() { return fail("step \"Compressing data to TSY\" is not built yet"); }
bool uncompress_from_tsy() { return fail("step \"Uncompressing data from TSY\" is not built yet"); }
}  // namespace tessary
